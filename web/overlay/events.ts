// The events the overlay reacts to: shortcuts, the audio worker's level and the main window's
// reports of the dictation it runs.
import { listen, type UnlistenFn } from '../shared/bridge';
import type { TranscriptionProgress } from '../shared/recording';
import { isValidOverlayPlacement, useSettingsStore, type OverlayPlacement } from '../shared/settings';
import { cancelFromShortcut, toggleDictation } from './actions';
import { useOverlayStore, type OverlayViewState, type UpdatePrompt } from './store';

export interface OverlayEventHandlers {
  setState(state: OverlayViewState): void;
  toggleMenu(open: boolean): void;
  setTranscriptionText(text: string): void;
  setUpdatePrompt(prompt: UpdatePrompt): void;
  setTransformName(name: string): void;
  setTranscriptionProgress(progress: TranscriptionProgress): void;
  setAudioLevel(level: number): void;
  setOverlayPlacement(placement: OverlayPlacement): void;
}

type Payload = Record<string, unknown> | null | undefined;

function field(payload: Payload, key: string): unknown {
  return payload && typeof payload === 'object' ? payload[key] : undefined;
}

function text(value: unknown, fallback: string): string {
  return typeof value === 'string' ? value : fallback;
}

// Listens while its remover has not run; a registration that settles after the remover is
// undone at once, so a mount that is torn down early leaves no listener behind.
export function listenWhileSubscribed(entries: [string, (payload: Payload) => void][]): () => void {
  const stops: UnlistenFn[] = [];
  let removed = false;
  for (const [event, react] of entries) {
    listen<Payload>(event, (message) => react(message.payload)).then(
      (stop) => {
        if (removed) stop();
        else stops.push(stop);
      },
      () => {
        // Without a bridge the overlay simply hears nothing.
      },
    );
  }
  return () => {
    removed = true;
    for (const stop of stops.splice(0)) stop();
  };
}

export function subscribeOverlayEvents(handlers: OverlayEventHandlers): () => void {
  const updatePrompt = (payload: Payload, title: string, message: string) => {
    handlers.toggleMenu(false);
    handlers.setUpdatePrompt({
      title: text(field(payload, 'title'), title),
      message: text(field(payload, 'message'), message),
      storeUrl: text(field(payload, 'storeUrl'), '') || null,
    });
  };
  return listenWhileSubscribed([
    ['overlay:toggle', () => void toggleDictation()],
    ['overlay:cancel', () => cancelFromShortcut()],
    ['overlay:state', (payload) => handlers.setState(field(payload, 'state') as OverlayViewState)],
    [
      'overlay:transforming',
      (payload) => {
        handlers.toggleMenu(false);
        handlers.setTransformName(text(field(payload, 'transformName'), ''));
        handlers.setState('transforming');
      },
    ],
    ['overlay:progress', (payload) => handlers.setTranscriptionProgress(payload as unknown as TranscriptionProgress)],
    ['overlay:level', (payload) => handlers.setAudioLevel(Number(field(payload, 'level')) || 0)],
    [
      'overlay:placement-changed',
      (payload) => {
        const placement = field(payload, 'placement');
        if (isValidOverlayPlacement(placement)) handlers.setOverlayPlacement(placement);
      },
    ],
    [
      'overlay:error',
      (payload) => {
        handlers.setState('error');
        handlers.setTranscriptionText(text(field(payload, 'message'), ''));
      },
    ],
    [
      'overlay:update-required',
      (payload) => {
        updatePrompt(payload, 'Update Required', 'Please update Quillo to continue dictation.');
        handlers.setState('update-required');
      },
    ],
    [
      'overlay:update-toast',
      (payload) => {
        updatePrompt(payload, 'Update Available', 'A newer version of Quillo is available.');
        handlers.setState('update-toast');
      },
    ],
  ]);
}

// The overlay's events applied to its own store and the settings store; the remover as above.
export function subscribeOverlayEventsToStores(): () => void {
  const store = useOverlayStore.getState();
  return subscribeOverlayEvents({
    setState: store.setState,
    toggleMenu: store.setMenuOpen,
    setTranscriptionText: store.setTranscriptionText,
    setUpdatePrompt: store.setUpdatePrompt,
    setTransformName: store.setTransformName,
    setTranscriptionProgress: store.setTranscriptionProgress,
    setAudioLevel: store.setAudioLevel,
    setOverlayPlacement: useSettingsStore.getState().syncOverlayPlacement,
  });
}
