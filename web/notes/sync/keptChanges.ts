// The edits a page life had not seen saved when it ended, kept beside the mirror that holds
// them, so the next start can save them. The record names its mirror by fingerprint: with any
// other mirror (one written after it, or one whose write failed) it is dropped, so a mirror
// that does not hold the edits never drives a save.
import { mirrorFingerprint } from '../model/localMirror';

export const SYNC_STATE_KEY = 'quillo-notes-v2-sync';

export interface KeptChanges {
  // Notes of the mirror not known to be in the store, with the store's updatedAt each was
  // changed from (null for a note the store never had).
  changed: [string, number | null][];
  // Notes deleted on the page, with the store's updatedAt each was deleted at.
  deleted: [string, number][];
}

function isEntry(value: unknown): value is [string, number | null] {
  return Array.isArray(value) && typeof value[0] === 'string' && (typeof value[1] === 'number' || value[1] === null);
}

export function clearKeptChanges(): void {
  try {
    window.localStorage.removeItem(SYNC_STATE_KEY);
  } catch {
    // nothing kept is nothing to replay
  }
}

// Kept only when there is something to keep; `fingerprint` is the mirror's as just written.
export function saveKeptChanges(fingerprint: string, changes: KeptChanges): void {
  if (changes.changed.length === 0 && changes.deleted.length === 0) {
    clearKeptChanges();
    return;
  }
  try {
    window.localStorage.setItem(SYNC_STATE_KEY, JSON.stringify({ mirror: fingerprint, ...changes }));
  } catch {
    clearKeptChanges();
  }
}

// The changes kept with this mirror text; none (and the record gone) when they belong to
// another mirror or cannot be read.
export function loadKeptChanges(mirrorText: string | null): KeptChanges | undefined {
  let text: string | null = null;
  try {
    text = window.localStorage.getItem(SYNC_STATE_KEY);
  } catch {
    return undefined;
  }
  if (!text) return undefined;
  try {
    const parsed: unknown = JSON.parse(text);
    if (
      typeof parsed === 'object' && parsed !== null && 'mirror' in parsed && mirrorText !== null &&
      parsed.mirror === mirrorFingerprint(mirrorText) && 'changed' in parsed && Array.isArray(parsed.changed) &&
      'deleted' in parsed && Array.isArray(parsed.deleted)
    ) {
      return {
        changed: parsed.changed.filter(isEntry),
        deleted: parsed.deleted.filter((entry): entry is [string, number] => isEntry(entry) && entry[1] !== null),
      };
    }
  } catch {
    // a damaged record keeps nothing
  }
  clearKeptChanges();
  return undefined;
}
