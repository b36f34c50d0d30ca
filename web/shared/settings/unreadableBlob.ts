// A settings blob this version cannot read is never written over: before any window replaces it,
// its text is copied to a key of its own, named after the text, so that every window that meets
// the same damage keeps the same one copy. The main window tells the user about each copy once.
import { isRecord } from './json';
import { readJsonPrefix } from './jsonPrefix';
import { PROTECTED_KEY_NAMES } from './types';

export const UNREADABLE_BLOB_PREFIX = 'quillo-store.unreadable.';

export interface UnreadableBlob {
  // Why the text could not be read, as shown to the user.
  reason: string;
  // What of it the store takes in, or null when nothing can be used.
  salvaged: Record<string, unknown> | null;
  // The other version's number, when the blob is whole but of another version.
  otherVersion?: number;
}

// The record kept beside the blob.
export interface KeptBlob {
  keptAt: string;
  reason: string;
  text: string;
  // Settings and history entries taken from it; null when nothing could be used.
  salvagedSettings: number | null;
  salvagedRecords: number | null;
  otherVersion?: number;
  told: boolean;
}

export interface KeptBlobEntry {
  key: string;
  kept: KeptBlob;
}

// The blob's text read: its state, or why it cannot be used as it stands.
export type BlobText = { kind: 'readable'; state: Record<string, unknown>; version: number } | ({ kind: 'unreadable' } & UnreadableBlob);

export function readBlobText(text: string, version: number): BlobText {
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    const prefix = readJsonPrefix(text);
    const fault = prefix.fault;
    // Stryker disable next-line StringLiteral: readJsonPrefix finds a fault in every text JSON.parse refuses
    const where = fault ? ` at line ${fault.line}, column ${fault.column}` : '';
    // Stryker disable next-line StringLiteral: as above, the fallback text is never reached
    const reason = `${fault?.message ?? 'not readable'}${where}`;
    const envelope = isRecord(prefix.value) ? prefix.value : {};
    const otherVersion = typeof envelope.version === 'number' && envelope.version !== version ? envelope.version : undefined;
    const salvaged = otherVersion === undefined && isRecord(envelope.state) ? envelope.state : null;
    return { kind: 'unreadable', reason, salvaged, otherVersion };
  }
  if (!isRecord(parsed) || !isRecord(parsed.state)) return { kind: 'unreadable', reason: 'it holds no settings record', salvaged: null };
  // No migration between versions: a blob of another version is not used.
  if (typeof parsed.version === 'number' && parsed.version !== version) {
    return { kind: 'unreadable', reason: `it was written by another version of Quillo (version ${parsed.version})`, salvaged: null, otherVersion: parsed.version };
  }
  return { kind: 'readable', state: parsed.state, version: parsed.version as number };
}

// FNV-1a over the text's code units: one key per text, whichever window keeps it.
function textHash(text: string): string {
  let hash = 0x811c9dc5;
  // Stryker disable next-line EqualityOperator: one step past the end XORs NaN, which is 0: still one name per text
  for (let index = 0; index < text.length; index += 1) {
    hash ^= text.charCodeAt(index);
    hash = Math.imul(hash, 0x01000193) >>> 0;
  }
  // Stryker disable next-line StringLiteral: another padding names the copy otherwise, still one name per text
  return `${text.length.toString(36)}-${hash.toString(16).padStart(8, '0')}`;
}

function salvagedCounts(salvaged: Record<string, unknown> | null): Pick<KeptBlob, 'salvagedSettings' | 'salvagedRecords'> {
  if (!salvaged) return { salvagedSettings: null, salvagedRecords: null };
  const ignored = new Set<string>(['transcriptions', ...PROTECTED_KEY_NAMES]);
  return {
    salvagedSettings: Object.keys(salvaged).filter((field) => !ignored.has(field)).length,
    salvagedRecords: Array.isArray(salvaged.transcriptions) ? salvaged.transcriptions.length : 0,
  };
}

// Copies the text aside unless it is there already. False when the copy cannot be made: the
// caller must then leave the blob as it is.
export function keepUnreadableBlob(storage: Storage, text: string, found: UnreadableBlob, now: Date = new Date()): boolean {
  const key = UNREADABLE_BLOB_PREFIX + textHash(text);
  try {
    if (readKept(storage.getItem(key))?.text === text) return true;
    const kept: KeptBlob = {
      keptAt: now.toISOString(),
      reason: found.reason,
      text,
      ...salvagedCounts(found.salvaged),
      // Stryker disable next-line ConditionalExpression: an undefined field is left out of the JSON all the same
      ...(found.otherVersion === undefined ? {} : { otherVersion: found.otherVersion }),
      told: false,
    };
    storage.setItem(key, JSON.stringify(kept));
    return true;
  } catch (error) {
    console.warn(`[settings] Could not keep the unreadable settings aside: ${error instanceof Error ? error.message : String(error)}`);
    return false;
  }
}

function readKept(text: string | null): KeptBlob | null {
  if (!text) return null;
  try {
    const kept: unknown = JSON.parse(text);
    return isRecord(kept) && typeof kept.text === 'string' && typeof kept.reason === 'string' ? (kept as unknown as KeptBlob) : null;
  } catch {
    return null;
  }
}

// The copies the user has not been told about yet, oldest first.
export function untoldUnreadableBlobs(storage: Storage | undefined): KeptBlobEntry[] {
  if (!storage) return [];
  const entries: KeptBlobEntry[] = [];
  try {
    // Stryker disable next-line EqualityOperator: the key one past the end is null and skipped
    for (let index = 0; index < storage.length; index += 1) {
      const key = storage.key(index);
      if (!key?.startsWith(UNREADABLE_BLOB_PREFIX)) continue;
      const kept = readKept(storage.getItem(key));
      if (kept && !kept.told) entries.push({ key, kept });
    }
  } catch {
    return [];
  }
  return entries.sort((a, b) => (a.kept.keptAt < b.kept.keptAt ? -1 : a.kept.keptAt > b.kept.keptAt ? 1 : 0));
}

export function markUnreadableBlobTold(storage: Storage | undefined, key: string): void {
  try {
    const kept = readKept(storage?.getItem(key) ?? null);
    if (kept) storage?.setItem(key, JSON.stringify({ ...kept, told: true }));
  } catch {
    // Storage refused: the notice comes again at the next start.
  }
}

const plural = (count: number, one: string, many: string) => `${count} ${count === 1 ? one : many}`;

// What the main window says about one kept copy.
export function unreadableBlobNotice(entry: KeptBlobEntry): { title: string; message: string } {
  const { kept, key } = entry;
  const keptText = `A copy of them as they were is kept in Quillo's web storage under "${key}", and nothing is written over it.`;
  if (kept.otherVersion !== undefined) {
    return {
      title: 'Saved settings from another version',
      message: `Quillo's saved settings were written by another version of Quillo (version ${kept.otherVersion}), which this version cannot read. ${keptText} Quillo started with its default settings.`,
    };
  }
  const used =
    kept.salvagedSettings === null || kept.salvagedRecords === null || kept.salvagedSettings + kept.salvagedRecords === 0
      ? 'Nothing of them could be read, so Quillo started with its default settings.'
      : `What could be read is in use (${plural(kept.salvagedSettings, 'setting', 'settings')} and ${plural(kept.salvagedRecords, 'history entry', 'history entries')}); everything else is back to its default.`;
  return {
    title: 'Saved settings could not be read',
    message: `Quillo's saved settings are damaged: ${kept.reason}. ${keptText} ${used}`,
  };
}
