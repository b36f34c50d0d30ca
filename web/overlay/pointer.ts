// Where the pointer last was over the page, from the page's own mouse events; none once it has
// left the page. A resting pointer sends no events, so when what lies under it changes (a view
// replaced by a smaller one, a menu closed, the window's shape cut) nothing tells the page that
// the pointer has left a box: the views ask here instead.
let last: { x: number; y: number } | null = null;

function seen(event: MouseEvent): void {
  last = { x: event.clientX, y: event.clientY };
}

function left(event: MouseEvent): void {
  if (!event.relatedTarget) last = null;
}

const POSITION_EVENTS = ['mousemove', 'mouseover', 'mousedown', 'mouseup'] as const;

// Watches the page's mouse events until the returned function runs.
export function watchPointer(): () => void {
  for (const type of POSITION_EVENTS) document.addEventListener(type, seen, true);
  document.addEventListener('mouseout', left, true);
  return () => {
    for (const type of POSITION_EVENTS) document.removeEventListener(type, seen, true);
    document.removeEventListener('mouseout', left, true);
    last = null;
  };
}

// Whether the pointer's last place in the page is inside the element, as the page is laid out now.
export function pointerIsOver(element: Element): boolean {
  if (!last) return false;
  const hit = document.elementFromPoint(last.x, last.y);
  return hit !== null && element.contains(hit);
}
