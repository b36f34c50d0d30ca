// The page's own window: the framework's window operations, and drag regions.
import { currentIpc } from './ipc';
import { invoke } from './calls';

export interface PageWindow {
  // The window's label ("main", "overlay", "notes"); empty outside the desktop program.
  readonly label: string;
  hide(): Promise<void>;
  show(): Promise<void>;
  minimize(): Promise<void>;
  maximize(): Promise<void>;
  unmaximize(): Promise<void>;
  toggleMaximize(): Promise<void>;
  isMaximized(): Promise<boolean>;
  setAlwaysOnTop(onTop: boolean): Promise<void>;
  setFocus(): Promise<void>;
  startDragging(): Promise<void>;
  // Calls the handler after each change of the window's size; gives the function that stops it.
  onResized(handler: () => void): () => void;
}

function operation(name: string, args: Record<string, unknown> = {}): Promise<void> {
  return invoke<void>(`plugin:window|${name}`, args).then(() => undefined);
}

const pageWindow: PageWindow = {
  get label() {
    return currentIpc()?.windowLabel ?? '';
  },
  hide: () => operation('hide'),
  show: () => operation('show'),
  minimize: () => operation('minimize'),
  maximize: () => operation('maximize'),
  unmaximize: () => operation('unmaximize'),
  toggleMaximize: () => operation('internal_toggle_maximize'),
  isMaximized: () => invoke<boolean>('plugin:window|is_maximized'),
  setAlwaysOnTop: (onTop) => operation('set_always_on_top', { value: onTop }),
  setFocus: () => operation('set_focus'),
  startDragging: () => operation('start_dragging'),
  onResized(handler) {
    // The page fills its window, so the page's viewport follows the window's size.
    const listener = () => handler();
    window.addEventListener('resize', listener);
    return () => window.removeEventListener('resize', listener);
  },
};

export function getCurrentWindow(): PageWindow {
  return pageWindow;
}

// Marks an element as a drag region: pressing the primary button on it moves the window, a
// double click toggles maximising. Its children are not part of it unless marked themselves.
export const DRAG_REGION_ATTRIBUTE = 'data-quillo-drag-region';

function onMouseDown(event: MouseEvent): void {
  if (event.button !== 0 || !currentIpc()) return;
  const target = event.target;
  if (!(target instanceof Element) || !target.hasAttribute(DRAG_REGION_ATTRIBUTE)) return;
  event.preventDefault();
  const done = event.detail === 2 ? pageWindow.toggleMaximize() : pageWindow.startDragging();
  done.catch((error: unknown) => console.error('Window drag failed:', error));
}

if (typeof document !== 'undefined') document.addEventListener('mousedown', onMouseDown);
