// Commands and events over the injected bridge.
import { currentIpc, type QuilloIpc, type QuilloIpcEvent } from './ipc';

export class BridgeAbsentError extends Error {
  constructor() {
    super('The desktop bridge is not available');
    this.name = 'BridgeAbsentError';
  }
}

export type UnlistenFn = () => void;

function requireIpc(): QuilloIpc {
  const ipc = currentIpc();
  if (!ipc) throw new BridgeAbsentError();
  return ipc;
}

export function isInsideApp(): boolean {
  return currentIpc() !== undefined;
}

export async function invoke<T = unknown>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  return (await requireIpc().invoke(command, args)) as T;
}

export async function listen<T = unknown>(event: string, handler: (event: QuilloIpcEvent<T>) => void): Promise<UnlistenFn> {
  const ipc = requireIpc();
  const id = await ipc.listen(event, handler as (event: QuilloIpcEvent) => void);
  return () => {
    void ipc.unlisten(event, id);
  };
}

// Listens from now until the returned function is called, which may come before the listener is
// registered; without a bridge, or with the registration refused, nothing is heard.
export function listenUntilStopped<T = unknown>(event: string, handler: (event: QuilloIpcEvent<T>) => void): () => void {
  let stopped = false;
  let unlisten: UnlistenFn | undefined;
  listen<T>(event, handler).then(
    (stop) => {
      if (stopped) stop();
      else unlisten = stop;
    },
    () => {},
  );
  return () => {
    stopped = true;
    unlisten?.();
  };
}

export async function emit(event: string, payload?: unknown): Promise<void> {
  await requireIpc().emit(event, payload);
}

export async function emitTo(label: string, event: string, payload?: unknown): Promise<void> {
  await requireIpc().emitTo(label, event, payload);
}
