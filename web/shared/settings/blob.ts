// The store's blob in web storage, shared by the three windows. Each window's copy was loaded
// when its page loaded, so a write reads the stored blob back and changes only what this window
// changed since: the fields its actions set, and the history records it added, changed, removed
// or dismissed. Nothing another window stored meanwhile is undone.
import type { PersistStorage, StorageValue } from 'zustand/middleware';
import { canonicalJson as canonical, isRecord } from './json';
import { PROTECTED_KEY_NAMES, type ProtectedKeyName, type SettingsState, type TranscriptionRecord } from './types';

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
    .sort((a, b) => (a.time < b.time ? 1 : a.time > b.time ? -1 : 0))
    .map((entry) => entry.record);
}

export interface StorageSource {
  (): Storage | undefined;
}

export class SettingsBlob implements PersistStorage<PersistedSettings> {
  private readonly changedFields = new Set<string>();
  // This window's persisted records as they were when it last read or wrote the blob, by id:
  // a record that differs from its entry here was changed by this window since.
  private historyBase = new Map<unknown, string>();
  private readonly movedKeys = new Map<ProtectedKeyName, string>();
  private legacy: Partial<Record<ProtectedKeyName, string>> = {};
  private liveHistory: () => readonly TranscriptionRecord[] = () => [];

  constructor(private readonly storage: StorageSource) {}

  // The records this window holds in memory, dismissed ones included.
  watchHistory(source: () => readonly TranscriptionRecord[]): void {
    this.liveHistory = source;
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
  }

  getItem(): StorageValue<PersistedSettings> | null {
    const stored = this.readStored();
    if (!stored) return null;
    this.historyBase = this.baseOf(stored.state.transcriptions);
    for (const name of PROTECTED_KEY_NAMES) {
      const value = stored.state[name];
      if (typeof value === 'string' && value !== '') this.legacy[name] = value;
    }
    return stored;
  }

  setItem(_name: string, value: StorageValue<PersistedSettings>): void {
    const mine = value.state;
    const stored = this.readStored();
    const next: PersistedSettings = stored ? { ...stored.state } : { ...mine };
    if (stored) {
      for (const field of this.changedFields) if (field in mine) next[field] = mine[field];
      next.transcriptions = this.mergeHistory(stored.state.transcriptions, mine.transcriptions as TranscriptionRecord[]);
      this.dropMovedKeys(next);
      this.write(next, mine.transcriptions);
    } else {
      // No usable blob: this window's whole state makes a fresh one, once it has changed
      // something (filling in the keys is no change of the blob).
      const records = mine.transcriptions as TranscriptionRecord[];
      const historyChanged = records.length !== this.historyBase.size || records.some((record) => this.changedSinceBase(record));
      if (this.changedFields.size === 0 && !historyChanged) return;
      this.write(next, records);
    }
  }

  removeItem(): void {
    try {
      this.storage()?.removeItem(SETTINGS_STORAGE_KEY);
    } catch {
      // Unavailable storage: nothing to remove.
    }
  }

  private write(next: PersistedSettings, mine: unknown): void {
    const text = JSON.stringify({ state: next, version: SETTINGS_BLOB_VERSION });
    try {
      const storage = this.storage();
      if (!storage) return;
      if (storage.getItem(SETTINGS_STORAGE_KEY) !== text) storage.setItem(SETTINGS_STORAGE_KEY, text);
    } catch (error) {
      // Full or unavailable storage: the window keeps its copy in memory and tries again with
      // its next change.
      console.warn(`[settings] Could not write the settings: ${error instanceof Error ? error.message : String(error)}`);
      return;
    }
    this.changedFields.clear();
    this.historyBase = this.baseOf(mine);
  }

  private readStored(): StorageValue<PersistedSettings> | null {
    let text: string | null;
    try {
      text = this.storage()?.getItem(SETTINGS_STORAGE_KEY) ?? null;
    } catch {
      return null;
    }
    if (!text) return null;
    let parsed: unknown;
    try {
      parsed = JSON.parse(text);
    } catch {
      return null;
    }
    if (!isRecord(parsed) || !isRecord(parsed.state)) return null;
    // No migration between versions: a blob of another version is not used.
    if (typeof parsed.version === 'number' && parsed.version !== SETTINGS_BLOB_VERSION) return null;
    return { state: parsed.state, version: parsed.version as number };
  }

  private changedSinceBase(record: TranscriptionRecord): boolean {
    return this.historyBase.get(record.id) !== canonical(record);
  }

  private baseOf(records: unknown): Map<unknown, string> {
    const base = new Map<unknown, string>();
    if (Array.isArray(records)) for (const record of records) base.set(recordId(record), canonical(record));
    return base;
  }

  // The stored history with this window's changes: records it removed (deleted, dismissed or
  // cleared) leave, records it added or changed come in, except those another window removed
  // since this window last saw them.
  private mergeHistory(stored: unknown, mine: readonly TranscriptionRecord[]): unknown[] {
    const storedList: unknown[] = Array.isArray(stored) ? stored : [];
    const storedIds = new Set(storedList.map(recordId));
    const live = new Set(this.liveHistory().filter((record) => !record.dismissed).map((record) => record.id));
    const removed = new Set([...this.historyBase.keys()].filter((id) => !live.has(id as string)));
    const upserts = new Map<unknown, TranscriptionRecord>();
    for (const record of mine) {
      const removedElsewhere = this.historyBase.has(record.id) && !storedIds.has(record.id);
      if (!removedElsewhere && this.changedSinceBase(record)) upserts.set(record.id, record);
    }
    const kept = storedList.filter((record) => !removed.has(recordId(record))).map((record) => upserts.get(recordId(record)) ?? record);
    const added = [...upserts.values()].filter((record) => !storedIds.has(record.id));
    return newestFirst([...added, ...kept]).slice(0, PERSISTED_HISTORY_LIMIT);
  }

  // A key left by an earlier version goes once it sits in protected storage; an empty one at
  // once. Until then it stays, so that a failed move loses nothing.
  private dropMovedKeys(next: PersistedSettings): void {
    for (const name of PROTECTED_KEY_NAMES) {
      if (!(name in next)) continue;
      const value = next[name];
      if (typeof value !== 'string' || value === '' || this.movedKeys.get(name) === value) delete next[name];
    }
  }
}
