// The object the desktop program injects into every page at document start. Framework
// operations are commands whose names begin with "plugin:" (for example "plugin:event|emit");
// every other name is one of the program's own commands.
export interface QuilloIpcEvent<T = unknown> {
  event: string;
  payload: T;
}

export interface QuilloIpc {
  // Settles with the command's JSON answer; rejects with its rejection value (a string for
  // every rejection the program makes).
  invoke(command: string, args?: unknown): Promise<unknown>;
  // Registers a handler for one event name; settles with the listener's id.
  listen(event: string, handler: (event: QuilloIpcEvent) => void): Promise<number>;
  unlisten(event: string, id: number): Promise<void>;
  // To every window, or to the window with that label.
  emit(event: string, payload?: unknown): Promise<void>;
  emitTo(label: string, event: string, payload?: unknown): Promise<void>;
  // The label of the window this page runs in.
  readonly windowLabel: string;
}

declare global {
  interface Window {
    __QUILLO_IPC__?: QuilloIpc;
  }
}

export function currentIpc(): QuilloIpc | undefined {
  return typeof window === 'undefined' ? undefined : window.__QUILLO_IPC__;
}
