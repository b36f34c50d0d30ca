// The changes a page life had sent but not seen saved when it ended, so the next start can save
// them. One record holds the notes themselves with the bases they were changed from: it never
// depends on the mirror, which may be older, missing or too large to be written at all.
import { activeVersionOf, normalizeNote, withoutRenderings, type Note } from '../model';

export const SYNC_STATE_KEY = 'quillo-notes-v2-sync';

export interface KeptChanges {
  // Notes not known to be in the store, each with the store's updatedAt it was changed from
  // (null for a note the store never had).
  changed: { note: Note; base: number | null }[];
  // Notes deleted on the page, with the store's updatedAt each was deleted at.
  deleted: [string, number][];
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

// A note as kept: without the rendered HTML, and without the note's own copy of its active
// version's Markdown, which reading takes from that version. The record is written at every
// hand-over: a long note's text is written into it once, not twice.
function keptCopy(note: Note): unknown {
  const { markdown, ...rest } = withoutRenderings(note);
  const active = activeVersionOf(note);
  return active?.id === note.activeVersionId && active.markdown === markdown ? rest : { ...rest, markdown };
}

// The changes the record holds as this page wrote it last: a save right after a hand-over
// keeps the same notes, and writing a long note's record again costs the page a key's time.
let written: KeptChanges | null = null;

function sameChanges(a: KeptChanges, b: KeptChanges): boolean {
  return (
    a.changed.length === b.changed.length &&
    a.deleted.length === b.deleted.length &&
    a.changed.every((entry, index) => entry.note === b.changed[index].note && entry.base === b.changed[index].base) &&
    a.deleted.every(([id, at], index) => id === b.deleted[index][0] && at === b.deleted[index][1])
  );
}

export function clearKeptChanges(): void {
  written = null;
  try {
    window.localStorage.removeItem(SYNC_STATE_KEY);
  } catch {
    // nothing kept is nothing to replay
  }
}

// Written only when there is something to keep; a record that cannot be written is removed, so
// an older one never stands for these changes.
export function saveKeptChanges(changes: KeptChanges): void {
  if (changes.changed.length === 0 && changes.deleted.length === 0) {
    clearKeptChanges();
    return;
  }
  if (written && sameChanges(written, changes) && window.localStorage.getItem(SYNC_STATE_KEY) !== null) return;
  try {
    const changed = changes.changed.map(({ note, base }) => ({ note: keptCopy(note), base }));
    window.localStorage.setItem(SYNC_STATE_KEY, JSON.stringify({ changed, deleted: changes.deleted }));
    written = { changed: [...changes.changed], deleted: changes.deleted.map(([id, at]) => [id, at]) };
  } catch {
    clearKeptChanges();
  }
}

// The kept changes, in normal form; none (and the record gone) when it cannot be read.
export function loadKeptChanges(): KeptChanges | undefined {
  let text: string | null = null;
  try {
    text = window.localStorage.getItem(SYNC_STATE_KEY);
  } catch {
    return undefined;
  }
  if (!text) return undefined;
  try {
    const parsed: unknown = JSON.parse(text);
    if (isRecord(parsed) && Array.isArray(parsed.changed) && Array.isArray(parsed.deleted)) {
      const changed = parsed.changed.flatMap((entry: unknown) =>
        isRecord(entry) && isRecord(entry.note) && typeof entry.note.id === 'string' && (typeof entry.base === 'number' || entry.base === null)
          ? [{ note: normalizeNote(entry.note), base: entry.base }]
          : [],
      );
      const deleted = parsed.deleted.filter(
        (entry: unknown): entry is [string, number] => Array.isArray(entry) && typeof entry[0] === 'string' && typeof entry[1] === 'number',
      );
      return { changed, deleted };
    }
  } catch {
    // a damaged record keeps nothing
  }
  clearKeptChanges();
  return undefined;
}

// The list a page starts from: the mirror's, with the kept notes in place of their copies (a
// kept note the mirror lacks comes first) and without the notes kept as deleted.
export function withKeptNotes(mirror: Note[], kept: KeptChanges | undefined): Note[] {
  // Stryker disable next-line ConditionalExpression: an empty record would give the same list, only made anew
  if (!kept || (kept.changed.length === 0 && kept.deleted.length === 0)) return mirror;
  const byId = new Map(kept.changed.map(({ note }) => [note.id, note]));
  const deleted = new Set(kept.deleted.map(([id]) => id));
  const placed = new Set<string>();
  const list = mirror.filter((note) => !deleted.has(note.id)).map((note) => {
    const keptNote = byId.get(note.id);
    if (!keptNote || placed.has(note.id)) return note;
    placed.add(note.id);
    return keptNote;
  });
  const missing = kept.changed.map(({ note }) => note).filter((note) => !placed.has(note.id));
  return [...missing, ...list];
}
