// A stand-in for the desktop program's page bridge in unit tests: protected key storage in a map,
// one event bus for every listener of the page, recorded commands and emits.
import type { QuilloIpc, QuilloIpcEvent } from '../bridge/ipc';

type Handler = (event: QuilloIpcEvent) => void;

export interface FakeBridge {
  readonly protectedKeys: Map<string, string>;
  readonly invoked: { command: string; args: Record<string, unknown> }[];
  readonly emitted: { event: string; payload: unknown }[];
  // Answers for the program's own commands; a thrown error becomes the rejection.
  commands: Record<string, (args: Record<string, unknown>) => unknown>;
  // While set, reads of protected keys wait until release() is called.
  holdKeyReads(): () => void;
  failEmits: boolean;
  failKeyReads: boolean;
  failKeyWrites: boolean;
  listenerCount(event: string): number;
  // An event as another window would send it.
  emittedVia(event: string, payload: unknown): Promise<void>;
}

export function installFakeBridge(initialKeys: Record<string, string> = {}): FakeBridge {
  const listeners = new Map<number, { event: string; handler: Handler }>();
  let nextId = 1;
  let held: Promise<void> | null = null;

  const bridge: FakeBridge = {
    protectedKeys: new Map(Object.entries(initialKeys)),
    invoked: [],
    emitted: [],
    commands: {},
    failEmits: false,
    failKeyReads: false,
    failKeyWrites: false,
    holdKeyReads() {
      let release = () => {};
      held = new Promise((resolve) => {
        release = () => {
          held = null;
          resolve();
        };
      });
      return release;
    },
    listenerCount(event) {
      return [...listeners.values()].filter((entry) => entry.event === event).length;
    },
    emittedVia: async () => {},
  };

  const ipc: QuilloIpc = {
    windowLabel: 'main',
    async invoke(command, rawArgs) {
      const args = (rawArgs ?? {}) as Record<string, unknown>;
      bridge.invoked.push({ command, args });
      const key = args.key as string;
      switch (command) {
        case 'plugin:secure-storage|get':
          if (held) await held;
          if (bridge.failKeyReads) throw 'Protected storage is locked';
          return bridge.protectedKeys.get(key) ?? null;
        case 'plugin:secure-storage|set':
          if (bridge.failKeyWrites) throw 'Protected storage is locked';
          bridge.protectedKeys.set(key, args.value as string);
          return null;
        case 'plugin:secure-storage|remove':
          if (bridge.failKeyWrites) throw 'Protected storage is locked';
          bridge.protectedKeys.delete(key);
          return null;
      }
      const answer = bridge.commands[command];
      if (!answer) throw `Command ${command} not found`;
      return answer(args);
    },
    async listen(event, handler) {
      const id = nextId++;
      listeners.set(id, { event, handler });
      return id;
    },
    async unlisten(_event, id) {
      listeners.delete(id);
    },
    async emit(event, payload) {
      if (bridge.failEmits) throw 'emit failed';
      bridge.emitted.push({ event, payload });
      // Every window gets the event, the sender too; a copy per listener, as over the wire.
      for (const entry of [...listeners.values()]) {
        if (entry.event === event) entry.handler({ event, payload: JSON.parse(JSON.stringify(payload ?? null)) });
      }
    },
    async emitTo(_label, event, payload) {
      await ipc.emit(event, payload);
    },
  };
  bridge.emittedVia = (event, payload) => ipc.emit(event, payload);
  window.__QUILLO_IPC__ = ipc;
  return bridge;
}

export function removeFakeBridge(): void {
  delete window.__QUILLO_IPC__;
}

// Lets queued promise callbacks (bridge answers) run.
export async function settle(): Promise<void> {
  for (let i = 0; i < 10; i += 1) await Promise.resolve();
  await new Promise((resolve) => setTimeout(resolve, 0));
}
