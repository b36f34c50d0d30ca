// Escape closes the topmost open layer only, one per press, and leaves a press some element has
// already handled alone.
import { act, useState } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, describe, expect, it } from 'vitest';
import { useCloseOnEscape } from '.';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root;
afterEach(async () => act(async () => root.unmount()));

const closed: string[] = [];

function Layer({ name, children }: { name: string; children?: React.ReactNode }) {
  const [open, setOpen] = useState(true);
  useCloseOnEscape(open, () => {
    closed.push(name);
    setOpen(false);
  });
  return open ? <div data-layer={name}>{children}</div> : null;
}

// A drawer, then a menu opened in it, then a dialog opened over both (`opened` of them).
function Page({ opened }: { opened: number }) {
  const field = (
    <input
      aria-label="own Escape"
      onKeyDown={(event) => {
        if (event.key === 'Escape') event.preventDefault();
      }}
    />
  );
  const dialog = opened >= 3 ? <Layer name="dialog">{field}</Layer> : null;
  const menu = opened >= 2 ? <Layer name="menu">{dialog}</Layer> : null;
  return <Layer name="drawer">{menu}</Layer>;
}

const press = (target: EventTarget = document) =>
  act(async () => void target.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true })));
const openLayers = () => [...document.querySelectorAll('[data-layer]')].map((element) => element.getAttribute('data-layer'));

describe('Escape', () => {
  it('closes the topmost layer per press, and nothing once all are closed', async () => {
    closed.length = 0;
    document.body.innerHTML = '<div id="root"></div>';
    root = createRoot(document.getElementById('root')!);
    for (const opened of [1, 2, 3]) await act(async () => root.render(<Page opened={opened} />));
    expect(openLayers()).toEqual(['drawer', 'menu', 'dialog']);

    // The field handled its own Escape: no layer closes.
    await press(document.querySelector('input')!);
    expect(openLayers()).toEqual(['drawer', 'menu', 'dialog']);

    await press();
    expect(openLayers()).toEqual(['drawer', 'menu']);
    await press();
    await press();
    await press();
    expect(openLayers()).toEqual([]);
    expect(closed).toEqual(['dialog', 'menu', 'drawer']);
  });
});
