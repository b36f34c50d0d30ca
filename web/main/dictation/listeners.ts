// The main window's dictation listeners: attached once, each calling the newest handler, removed
// on clean-up, also when the clean-up runs before a listen has resolved (a component mounted
// twice). The recording events are only listened for inside the desktop program; the device
// change always, a refusal outside the program caught.
import { isInsideApp as bridgeIsInsideApp, listen as bridgeListen, type QuilloIpcEvent, type UnlistenFn } from '../../shared/bridge';

export interface DictationHandlers {
  handleOverlayAction(payload: { action: string }): unknown;
  handleHoldRecordStart(): unknown;
  handleHoldRecordStop(): unknown;
  handleRecordingError(): unknown;
  handleDeviceChanged(payload: { name: string }): unknown;
}

export interface ListenerBridge {
  listen: <T>(event: string, handler: (event: QuilloIpcEvent<T>) => void) => Promise<UnlistenFn>;
  isInsideApp: () => boolean;
  // One of the two groups alone, for a start-up that listens for them at different steps.
  only?: 'recording-events' | 'device-change';
}

const APP_ONLY: [string, (handlers: DictationHandlers, payload: unknown) => unknown][] = [
  ['overlay:action', (handlers, payload) => handlers.handleOverlayAction((payload ?? {}) as { action: string })],
  ['overlay:record-start', (handlers) => handlers.handleHoldRecordStart()],
  ['overlay:record-stop', (handlers) => handlers.handleHoldRecordStop()],
  ['audio:recording-error', (handlers) => handlers.handleRecordingError()],
];

const DEVICE_CHANGED: [string, (handlers: DictationHandlers, payload: unknown) => unknown] = [
  'audio:device-changed',
  (handlers, payload) => {
    const name = (payload as { name?: unknown } | null)?.name;
    if (typeof name === 'string') return handlers.handleDeviceChanged({ name });
  },
];

export function attachDictationListeners(
  currentHandlers: () => DictationHandlers,
  { listen = bridgeListen, isInsideApp = bridgeIsInsideApp, only }: Partial<ListenerBridge> = {},
): () => void {
  let detached = false;
  const removers: UnlistenFn[] = [];
  const recording = isInsideApp() && only !== 'device-change' ? APP_ONLY : [];
  const rows = only === 'recording-events' ? recording : [...recording, DEVICE_CHANGED];
  for (const [event, call] of rows) {
    let pending: Promise<UnlistenFn>;
    try {
      pending = listen(event, (message) => {
        void Promise.resolve(call(currentHandlers(), message.payload)).catch((error) => console.error(`Handling ${event} failed:`, error));
      });
    } catch (error) {
      pending = Promise.reject(error);
    }
    pending.then(
      (unlisten) => (detached ? unlisten() : removers.push(unlisten)),
      () => undefined, // outside the desktop program there is nothing to listen to
    );
  }
  return () => {
    detached = true;
    for (const unlisten of removers.splice(0)) unlisten();
  };
}
