// The two API keys live in the desktop program's protected per-user storage, reached through
// the bridge; never in web storage. Outside the desktop program there is no protected storage,
// so the keys are kept in memory for the life of the page and never written anywhere.
import { invoke, isInsideApp } from '../bridge';
import type { ProtectedKeyName } from './types';

export const SECURE_STORAGE_GET = 'plugin:secure-storage|get';
export const SECURE_STORAGE_SET = 'plugin:secure-storage|set';
export const SECURE_STORAGE_REMOVE = 'plugin:secure-storage|remove';

export interface ProtectedKeyStorage {
  // The stored key, or null when there is none.
  get(name: ProtectedKeyName): Promise<string | null>;
  set(name: ProtectedKeyName, value: string): Promise<void>;
  remove(name: ProtectedKeyName): Promise<void>;
}

export function bridgeKeyStorage(): ProtectedKeyStorage {
  return {
    async get(name) {
      const value = await invoke<unknown>(SECURE_STORAGE_GET, { key: name });
      return typeof value === 'string' ? value : null;
    },
    async set(name, value) {
      await invoke(SECURE_STORAGE_SET, { key: name, value });
    },
    async remove(name) {
      await invoke(SECURE_STORAGE_REMOVE, { key: name });
    },
  };
}

export function memoryKeyStorage(): ProtectedKeyStorage {
  const values = new Map<ProtectedKeyName, string>();
  return {
    async get(name) {
      return values.get(name) ?? null;
    },
    async set(name, value) {
      values.set(name, value);
    },
    async remove(name) {
      values.delete(name);
    },
  };
}

export function defaultKeyStorage(): ProtectedKeyStorage {
  return isInsideApp() ? bridgeKeyStorage() : memoryKeyStorage();
}

// A failure's text for the console, with the key itself cut out should it appear.
function describeFailure(error: unknown, secret?: string): string {
  const text = error instanceof Error ? error.message : String(error);
  return secret ? text.split(secret).join('[key]') : text;
}

// One store's view of the protected keys: it reads them once, writes every change in order, and
// knows whether its value of each key can be trusted yet (read, or set in this window since).
export class ProtectedKeys {
  private readonly chains = new Map<ProtectedKeyName, Promise<void>>();
  private readonly known = new Set<ProtectedKeyName>();
  private readonly knownListeners = new Set<() => void>();
  private readonly storedListeners = new Set<(name: ProtectedKeyName) => void>();
  // Reads that failed, kept so that a caller waiting for the key can have it read again.
  private readonly failedLoads = new Map<ProtectedKeyName, (value: string) => void>();

  constructor(private readonly storage: ProtectedKeyStorage) {}

  // Reads the key; `apply` gets the stored value (empty when absent) unless this window set the
  // key meanwhile.
  load(name: ProtectedKeyName, apply: (value: string) => void): void {
    this.enqueue(name, async () => {
      try {
        const value = await this.storage.get(name);
        if (this.known.has(name)) return;
        apply(value ?? '');
        this.markKnown(name);
      } catch (error) {
        console.warn(`[settings] Could not read ${name} from protected storage: ${describeFailure(error)}`);
        // Stryker disable next-line ConditionalExpression: a failed read kept for a known key is never read again, as retryFailedLoad checks
        if (!this.known.has(name)) this.failedLoads.set(name, apply);
      }
    });
  }

  // Reads the key once more when its last read failed, so that one refused read (a locked or
  // slow keyring) does not leave what waits for the key waiting for the life of the page.
  retryFailedLoad(name: ProtectedKeyName): void {
    const apply = this.failedLoads.get(name);
    if (!apply || this.known.has(name)) return;
    this.failedLoads.delete(name);
    this.load(name, apply);
  }

  // Stores a key this window changed; an empty key removes the stored one.
  write(name: ProtectedKeyName, value: string): Promise<boolean> {
    this.markKnown(name);
    return this.enqueue(name, async () => {
      try {
        if (value === '') await this.storage.remove(name);
        else await this.storage.set(name, value);
        for (const listener of this.storedListeners) listener(name);
        return true;
      } catch (error) {
        console.warn(`[settings] Could not store ${name} in protected storage: ${describeFailure(error, value)}`);
        return false;
      }
    });
  }

  // Another window stored the key: it is read again and `apply` gets it (empty when removed),
  // after this window's own reads and writes queued before.
  reload(name: ProtectedKeyName, apply: (value: string) => void): void {
    this.enqueue(name, async () => {
      try {
        apply((await this.storage.get(name)) ?? '');
        this.markKnown(name);
      } catch (error) {
        console.warn(`[settings] Could not read ${name} from protected storage: ${describeFailure(error)}`);
      }
    });
  }

  // Called after each key this window stored (or removed).
  onStored(listener: (name: ProtectedKeyName) => void): void {
    this.storedListeners.add(listener);
  }

  // Another window set the key and stored it; this window holds it from now on.
  received(name: ProtectedKeyName): void {
    this.markKnown(name);
  }

  // Resolves once every read and write of the key queued so far has finished.
  settled(name: ProtectedKeyName): Promise<void> {
    return this.chains.get(name) ?? Promise.resolve();
  }

  isKnown(name: ProtectedKeyName): boolean {
    return this.known.has(name);
  }

  onKnown(listener: () => void): void {
    this.knownListeners.add(listener);
  }

  private markKnown(name: ProtectedKeyName): void {
    if (this.known.has(name)) return;
    this.known.add(name);
    for (const listener of this.knownListeners) listener();
  }

  private enqueue<T>(name: ProtectedKeyName, step: () => Promise<T>): Promise<T> {
    const previous = this.chains.get(name) ?? Promise.resolve();
    const result = previous.then(step);
    this.chains.set(
      name,
      result.then(
        () => undefined,
        () => undefined,
      ),
    );
    return result;
  }
}
