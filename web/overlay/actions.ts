// What the overlay's controls and shortcuts do: state changes in the page's store and the
// "overlay:action" messages to the main window, which owns the dictation.
import { emit, invoke } from '../shared/bridge';
import { useOverlayStore, type OverlayViewState } from './store';

export const OVERLAY_ACTION_EVENT = 'overlay:action';

export type OverlayAction = 'start' | 'stop' | 'cancel' | 'retry-last' | 'open-update' | 'paste-recent' | 'open-history';

export const CANCELLED_VIEW_MS = 3_600;
export const ERROR_VIEW_MS = 3_600;
export const UPDATE_REQUIRED_VIEW_MS = 5_000;
export const UPDATE_TOAST_VIEW_MS = 4_600;
export const HIDE_FOR_HOUR_MS = 3_600_000;

// How long each state stays before the overlay returns to idle by itself.
export const AUTO_IDLE_DELAYS: Partial<Record<OverlayViewState, number>> = {
  cancelled: CANCELLED_VIEW_MS,
  error: ERROR_VIEW_MS,
  'update-required': UPDATE_REQUIRED_VIEW_MS,
  'update-toast': UPDATE_TOAST_VIEW_MS,
};

// Sent without waiting: a lost message changes nothing the user could act on.
export function sendOverlayAction(action: OverlayAction): void {
  emit(OVERLAY_ACTION_EVENT, { action }).catch(() => {});
}

const store = () => useOverlayStore.getState();

export function startFromDock(): void {
  store().setMenuOpen(false);
  store().setState('starting');
  store().setTranscriptionText('');
  sendOverlayAction('start');
}

export function cancelDictation(): void {
  store().setState('cancelled');
  sendOverlayAction('cancel');
}

export function finishDictation(): void {
  store().setState('processing');
  sendOverlayAction('stop');
}

export function retryLastAudio(): void {
  store().setState('processing');
  store().setTranscriptionText('');
  sendOverlayAction('retry-last');
}

export function undoCancel(): void {
  store().setState('starting');
  sendOverlayAction('start');
}

export function openUpdate(): void {
  sendOverlayAction('open-update');
}

export function menuAction(action: 'open-history' | 'paste-recent'): void {
  store().setMenuOpen(false);
  sendOverlayAction(action);
}

let unhideTimer: ReturnType<typeof setTimeout> | undefined;

function cancelUnhide(): void {
  clearTimeout(unhideTimer);
  unhideTimer = undefined;
}

export function hideDockForHour(): void {
  store().setMenuOpen(false);
  store().setDockedHidden(true);
  cancelUnhide();
  unhideTimer = setTimeout(() => {
    unhideTimer = undefined;
    store().setDockedHidden(false);
  }, HIDE_FOR_HOUR_MS);
}

export function unhideDock(): void {
  cancelUnhide();
  store().setDockedHidden(false);
}

// The toggle shortcut. The start waits for the window to be shown and is dropped when it cannot
// be; the next press tries again.
export async function toggleDictation(): Promise<void> {
  const { state } = store();
  if (state === 'starting') {
    cancelDictation();
    return;
  }
  if (state === 'recording') {
    sendOverlayAction('stop');
    return;
  }
  if (state === 'processing' || state === 'transforming') return;
  if (store().dockedHidden) unhideDock();
  try {
    await invoke('show_overlay');
  } catch {
    return;
  }
  store().setMenuOpen(false);
  store().setState('starting');
  store().setTranscriptionText('');
  sendOverlayAction('start');
}

export function cancelFromShortcut(): void {
  store().setMenuOpen(false);
  cancelDictation();
}

// The timers that follow the view state: the automatic return to idle, and the end of a
// hidden dock as soon as any dictation begins. Gives the function that stops watching.
export function watchOverlayTimers(): () => void {
  let idleTimer: ReturnType<typeof setTimeout> | undefined;
  const follow = (state: OverlayViewState) => {
    clearTimeout(idleTimer);
    idleTimer = undefined;
    if (state !== 'idle') unhideDock();
    const delay = AUTO_IDLE_DELAYS[state];
    if (delay !== undefined) idleTimer = setTimeout(() => store().setState('idle'), delay);
  };
  follow(store().state);
  const stop = useOverlayStore.subscribe((next, previous) => {
    if (next.state !== previous.state) follow(next.state);
  });
  return () => {
    stop();
    clearTimeout(idleTimer);
    cancelUnhide();
  };
}
