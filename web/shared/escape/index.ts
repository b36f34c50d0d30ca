// Escape closes the topmost open layer of a page (a modal, a confirmation, a drawer, a menu), one
// layer per press. Layers register while they are open; the one opened last is on top. A press an
// element has already handled (its default prevented, as a dialog with an Escape of its own does)
// is left alone.
import { useEffect, useRef } from 'react';

type Close = () => void;

const layers: { close: Close }[] = [];

function onKeyDown(event: KeyboardEvent): void {
  if (event.key !== 'Escape' || event.defaultPrevented || layers.length === 0) return;
  event.preventDefault();
  event.stopPropagation();
  layers[layers.length - 1].close();
}

// Puts a layer on top; gives the function that takes it away again.
export function openEscapeLayer(close: Close): () => void {
  const layer = { close };
  if (layers.length === 0) document.addEventListener('keydown', onKeyDown);
  layers.push(layer);
  return () => {
    const index = layers.indexOf(layer);
    if (index < 0) return;
    layers.splice(index, 1);
    if (layers.length === 0) document.removeEventListener('keydown', onKeyDown);
  };
}

// A layer for as long as `open` holds; `close` is read when Escape comes.
export function useCloseOnEscape(open: boolean, close: Close): void {
  const latest = useRef(close);
  latest.current = close;
  useEffect(() => (open ? openEscapeLayer(() => latest.current()) : undefined), [open]);
}

export { useFocusTrap } from './focusTrap';
