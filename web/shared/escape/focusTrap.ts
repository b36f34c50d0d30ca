// Tab and Shift+Tab stay inside the topmost open modal: they wrap from its last stop to its
// first and back, and a focus that lands behind the backdrop is brought back, so the keyboard
// never acts on a page the modal covers.
import { useEffect, type RefObject } from 'react';

const FOCUSABLE =
  'a[href], button:not([disabled]), input:not([disabled]):not([type="hidden"]), select:not([disabled]), textarea:not([disabled]), iframe, [tabindex], [contenteditable="true"]';

// The container's stops in document order, as sequential navigation visits them.
export function tabStops(container: HTMLElement): HTMLElement[] {
  return [...container.querySelectorAll<HTMLElement>(FOCUSABLE)].filter(
    (element) => element.tabIndex >= 0 && !element.closest('[inert], [hidden]') && getComputedStyle(element).visibility !== 'hidden',
  );
}

// Where a Tab press goes instead of the browser's own next stop; null leaves it to the browser.
// `active` is the focused stop, or null when the focus is not on one of `stops`.
export function wrappedTabTarget<T>(stops: readonly T[], active: T | null, focusInside: boolean, backwards: boolean): T | null {
  if (stops.length === 0) return null;
  const first = stops[0];
  const last = stops[stops.length - 1];
  if (!focusInside) return backwards ? last : first;
  const index = active === null ? -1 : stops.indexOf(active);
  if (backwards) return index <= 0 ? last : null;
  return index === stops.length - 1 ? first : null;
}

const traps: RefObject<HTMLElement | null>[] = [];

function topmost(): HTMLElement | null {
  return traps[traps.length - 1]?.current ?? null;
}

function onKeyDown(event: KeyboardEvent): void {
  const container = topmost();
  if (event.key !== 'Tab' || event.defaultPrevented || !container) return;
  const stops = tabStops(container);
  const focused = document.activeElement instanceof HTMLElement ? document.activeElement : null;
  const inside = focused !== null && container.contains(focused);
  const target = wrappedTabTarget(stops, focused && stops.includes(focused) ? focused : null, inside, event.shiftKey);
  if (stops.length === 0) event.preventDefault();
  if (!target) return;
  event.preventDefault();
  target.focus();
}

function onFocusIn(event: FocusEvent): void {
  const container = topmost();
  if (!container || !(event.target instanceof Node) || container.contains(event.target)) return;
  tabStops(container)[0]?.focus();
}

// Keeps the keyboard inside `container` while `active` holds; the modal opened last wins.
export function useFocusTrap(container: RefObject<HTMLElement | null>, active: boolean): void {
  useEffect(() => {
    if (!active) return undefined;
    if (traps.length === 0) {
      document.addEventListener('keydown', onKeyDown);
      document.addEventListener('focusin', onFocusIn);
    }
    traps.push(container);
    return () => {
      const index = traps.indexOf(container);
      if (index >= 0) traps.splice(index, 1);
      if (traps.length === 0) {
        document.removeEventListener('keydown', onKeyDown);
        document.removeEventListener('focusin', onFocusIn);
      }
    };
  }, [active, container]);
}
