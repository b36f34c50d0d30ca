// The store's blob in web storage, shared by the three windows. Each window's copy was loaded
// when its page loaded, so a write reads the stored blob back and changes only what this window
// changed since: the fields its actions set, and the history records it added, changed, removed
// or dismissed. Nothing another window stored meanwhile is undone, and what a window took in
// from another window is not written again.
import type { PersistStorage, StorageValue } from 'zustand/middleware';
import { canonicalJson as canonical, isRecord } from './json';
import { PROTECTED_KEY_NAMES, type ProtectedKeyName, type SettingsState, type TranscriptionRecord } from './types';
import { keepUnreadableBlob, readBlobText, type UnreadableBlob } from './unreadableBlob';

export const SETTINGS_STORAGE_KEY = 'quillo-store';
export const SETTINGS_BLOB_VERSION = 0;
export const PERSISTED_HISTORY_LIMIT = 30;

export type PersistedSettings = Record<string, unknown>;

export function persistedTranscriptions(records: readonly TranscriptionRecord[]): TranscriptionRecord[] {
  return records
    .filter((record) => !record.dismissed)
    .slice(0, PERSISTED_HISTORY_LIMIT)
    .map((record) => {
      const persisted = { ...record };
      delete persisted.audioBase64;
      return persisted;
    });
}

// Every data field (stored fields the store does not know included) but the two keys, with the
// history reduced to what the blob keeps.
export function persistedSettings(state: SettingsState): PersistedSettings {
  const persisted: PersistedSettings = {};
  for (const [field, value] of Object.entries(state)) {
    if (typeof value === 'function' || (PROTECTED_KEY_NAMES as readonly string[]).includes(field)) continue;
    persisted[field] = value;
  }
  persisted.transcriptions = persistedTranscriptions(state.transcriptions);
  return persisted;
}

function recordId(value: unknown): unknown {
  return isRecord(value) ? value.id : undefined;
}

// Newest first by creation time when every record has one; the order as given otherwise.
function newestFirst(records: unknown[]): unknown[] {
  const times = records.map((record) => (isRecord(record) ? record.createdAt : undefined));
  if (!times.every((time) => typeof time === 'string')) return records;
  return records
    .map((record, index) => ({ record, time: times[index] as string }))
    .sort((a, b) => {
      if (a.time > b.time) return -1;
      // Stryker disable next-line ConditionalExpression,EqualityOperator: the engine's sort only asks whether a result is below 0, so 1 and 0 order alike
      return a.time < b.time ? 1 : 0;
    })
    .map((entry) => entry.record);
}

export interface StorageSource {
  (): Storage | undefined;
}

interface HistoryChanges {
  // Records this window removed (deleted, dismissed or cleared) since it last saw them.
  removed: Set<unknown>;
  // Records it added or changed since.
  upserts: Map<unknown, TranscriptionRecord>;
}

type StoredBlob =
  | { kind: 'absent' }
  | { kind: 'readable'; value: StorageValue<PersistedSettings> }
  | { kind: 'unreadable'; text: string; found: UnreadableBlob };

export class SettingsBlob implements PersistStorage<PersistedSettings> {
  private readonly changedFields = new Set<string>();
  // This window's persisted records as they were when it last read or wrote the blob, by id:
  // a record that differs from its entry here was changed by this window since.
  private historyBase = new Map<unknown, string>();
  private readonly movedKeys = new Map<ProtectedKeyName, string>();
  private keyDropPending = false;
  private legacy: Partial<Record<ProtectedKeyName, string>> = {};
  private liveHistory: () => readonly TranscriptionRecord[] = () => [];
  private readonly writeListeners = new Set<(written: PersistedSettings) => void>();

  constructor(private readonly storage: StorageSource) {}

  // The records this window holds in memory, dismissed ones included.
  watchHistory(source: () => readonly TranscriptionRecord[]): void {
    this.liveHistory = source;
  }

  // Called after each write of this window's own changes, with the fields it wrote and their
  // values (the history not among them).
  watchWrites(listener: (written: PersistedSettings) => void): void {
    this.writeListeners.add(listener);
  }

  markChanged(fields: Iterable<string>): void {
    for (const field of fields) if (field !== 'transcriptions') this.changedFields.add(field);
  }

  // Keys found in the blob as it was loaded (written there by an earlier version).
  legacyKeys(): Partial<Record<ProtectedKeyName, string>> {
    return { ...this.legacy };
  }

  // The key now sits in protected storage; the blob may drop its copy.
  legacyKeyMoved(name: ProtectedKeyName, value: string): void {
    this.movedKeys.set(name, value);
    this.keyDropPending = true;
  }

  // A blob that cannot be read is kept aside, and what of it can be read is taken in.
  getItem(): StorageValue<PersistedSettings> | null {
    const stored = this.readStored();
    let value: StorageValue<PersistedSettings> | null = null;
    if (stored.kind === 'readable') value = stored.value;
    if (stored.kind === 'unreadable') {
      const storage = this.storage();
      if (storage) keepUnreadableBlob(storage, stored.text, stored.found);
      if (stored.found.salvaged) value = { state: stored.found.salvaged, version: SETTINGS_BLOB_VERSION };
    }
    if (!value) return null;
    this.historyBase = this.baseOf(value.state.transcriptions);
    for (const name of PROTECTED_KEY_NAMES) {
      const key = value.state[name];
      if (typeof key === 'string' && key !== '') this.legacy[name] = key;
    }
    return value;
  }

  // Writes this window's own changes, and nothing else: a state this window took in from another
  // window (a sync, the placement) was written by that window, and this window's copy of web
  // storage may not hold that write yet, so writing it again could bring older values back.
  setItem(_name: string, value: StorageValue<PersistedSettings>): void {
    const mine = value.state;
    const records = mine.transcriptions as TranscriptionRecord[];
    const history = this.historyChanges(records);
    if (this.changedFields.size === 0 && history.removed.size === 0 && history.upserts.size === 0 && !this.keyDropPending) return;
    const stored = this.readStored();
    if (stored.kind === 'readable') {
      const next: PersistedSettings = { ...stored.value.state };
      // A key this window changed is absent from its state here: the copy an earlier version
      // left in the blob then goes, so that a reset or a replaced key does not come back.
      for (const field of this.changedFields) next[field] = mine[field];
      next.transcriptions = this.mergeHistory(stored.value.state.transcriptions, history);
      this.dropMovedKeys(next);
      this.write(next, records);
      return;
    }
    // No usable blob: this window's whole state makes a fresh one. One that cannot be read is
    // first kept aside; when even that fails, it stays as it is.
    if (stored.kind === 'unreadable') {
      const storage = this.storage();
      if (!storage || !keepUnreadableBlob(storage, stored.text, stored.found)) return;
    }
    const next = { ...mine };
    this.dropMovedKeys(next);
    this.write(next, records);
  }

  // Stryker disable BlockStatement: only the store's clearStorage calls this, and no page does
  removeItem(): void {
    try {
      this.storage()?.removeItem(SETTINGS_STORAGE_KEY);
    } catch {
      // Unavailable storage: nothing to remove.
    }
  }
  // Stryker restore BlockStatement

  private write(next: PersistedSettings, mine: unknown): void {
    const text = JSON.stringify({ state: next, version: SETTINGS_BLOB_VERSION });
    try {
      const storage = this.storage();
      if (!storage) return;
      // Stryker disable next-line ConditionalExpression: web storage itself ignores a write of the value it holds
      if (storage.getItem(SETTINGS_STORAGE_KEY) !== text) storage.setItem(SETTINGS_STORAGE_KEY, text);
    } catch (error) {
      // Full or unavailable storage: the window keeps its copy in memory and tries again with
      // its next change.
      console.warn(`[settings] Could not write the settings: ${error instanceof Error ? error.message : String(error)}`);
      return;
    }
    const written: PersistedSettings = {};
    for (const field of this.changedFields) if (field in next) written[field] = next[field];
    this.changedFields.clear();
    // Stryker disable next-line BooleanLiteral: a write without changes of its own gives the text this window's copy holds, which is not written
    this.keyDropPending = false;
    this.historyBase = this.baseOf(mine);
    if (Object.keys(written).length > 0) for (const listener of this.writeListeners) listener(written);
  }

  private readStored(): StoredBlob {
    let text: string | null;
    try {
      text = this.storage()?.getItem(SETTINGS_STORAGE_KEY) ?? null;
    } catch {
      return { kind: 'absent' };
    }
    if (!text) return { kind: 'absent' };
    const read = readBlobText(text, SETTINGS_BLOB_VERSION);
    if (read.kind === 'unreadable') return { kind: 'unreadable', text, found: read };
    return { kind: 'readable', value: { state: read.state, version: read.version } };
  }

  private historyChanges(mine: readonly TranscriptionRecord[]): HistoryChanges {
    const live = new Set(this.liveHistory().filter((record) => !record.dismissed).map((record) => record.id));
    const removed = new Set([...this.historyBase.keys()].filter((id) => !live.has(id as string)));
    const upserts = new Map<unknown, TranscriptionRecord>();
    for (const record of mine) if (this.changedSinceBase(record)) upserts.set(record.id, record);
    return { removed, upserts };
  }

  private changedSinceBase(record: TranscriptionRecord): boolean {
    return this.historyBase.get(record.id) !== canonical(record);
  }

  private baseOf(records: unknown): Map<unknown, string> {
    const base = new Map<unknown, string>();
    if (Array.isArray(records)) for (const record of records) base.set(recordId(record), canonical(record));
    return base;
  }

  // The stored history with this window's changes: records it removed leave, records it added
  // or changed come in, except those another window removed since this window last saw them.
  private mergeHistory(stored: unknown, changes: HistoryChanges): unknown[] {
    const storedList: unknown[] = Array.isArray(stored) ? stored : [];
    const storedIds = new Set(storedList.map(recordId));
    const upserts = new Map([...changes.upserts].filter(([id]) => !(this.historyBase.has(id) && !storedIds.has(id))));
    const kept = storedList.filter((record) => !changes.removed.has(recordId(record))).map((record) => upserts.get(recordId(record)) ?? record);
    const added = [...upserts.values()].filter((record) => !storedIds.has(record.id));
    return newestFirst([...added, ...kept]).slice(0, PERSISTED_HISTORY_LIMIT);
  }

  // A key left by an earlier version goes once it sits in protected storage; an empty one, one
  // that is no text and one this window changed at once. Until then it stays, so that a failed
  // move loses nothing.
  private dropMovedKeys(next: PersistedSettings): void {
    for (const name of PROTECTED_KEY_NAMES) {
      const value = next[name];
      if (typeof value !== 'string' || value === '' || this.movedKeys.get(name) === value) delete next[name];
    }
  }
}
