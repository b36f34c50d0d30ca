// The copy of the window's list in web storage: what the window starts from, and carries it
// while the store cannot be reached.
import { normalizeNotes, withoutRenderings } from './notes';
import { isRecord, type Note } from './types';

export const LOCAL_NOTES_KEY = 'quillo-notes-v2';
// No browser gives local storage this much; a list whose text would pass it is not tried.
export const MIRROR_LIMIT_CHARS = 10 * 1024 * 1024;

export function readMirrorText(): string | null {
  try {
    return window.localStorage.getItem(LOCAL_NOTES_KEY);
  } catch {
    return null;
  }
}

export function loadLocalNotes(text: string | null = readMirrorText()): Note[] {
  try {
    if (!text) return [];
    const parsed: unknown = JSON.parse(text);
    // Only objects can be notes; anything else in the list would give a note without an id,
    // which the store refuses together with the whole list.
    return Array.isArray(parsed) ? normalizeNotes(parsed.filter(isRecord)) : [];
  } catch {
    return [];
  }
}

// Notes are never changed in place (a change makes a new object), so each note's text is made
// once: at 1,000 notes serialising them all took hundreds of milliseconds a write.
const mirrorTextByNote = new WeakMap<Note, string>();

function mirrorNoteText(note: Note): string {
  let text = mirrorTextByNote.get(note);
  // Stryker disable next-line ConditionalExpression: without the cache the same text is made again
  if (text === undefined) {
    text = JSON.stringify(withoutRenderings(note));
    mirrorTextByNote.set(note, text);
  }
  return text;
}

// The rendered HTML is left out: reading renders it again from the Markdown, and with it the
// mirror would pass the web-storage quota at a few hundred notes.
export function mirrorText(notes: readonly Note[]): string {
  return `[${notes.map(mirrorNoteText).join(',')}]`;
}

// The characters of a list's text, roughly (its Markdown), without making the text.
function estimatedChars(notes: readonly Note[]): number {
  let chars = 0;
  for (const note of notes) {
    // Stryker disable next-line OptionalChaining: notes here are in normal form, their Markdown a string
    chars += 200 + (note.markdown?.length ?? 0);
    // Stryker disable next-line OptionalChaining: versions in normal form have their Markdown as a string
    for (const version of note.versions) chars += 100 + (version.markdown?.length ?? 0);
  }
  return chars;
}

let failedWriteLogged = false;
// The size of the smallest list whose write failed: a larger one is not tried again, since
// making its text costs as much as the list itself.
let failedAtChars: number | undefined;

// A mirror that no longer follows the list goes: a start would show it, and edits made on its
// old copies before the store's list came in would be taken for the newest.
function dropMirror(): false {
  try {
    window.localStorage.removeItem(LOCAL_NOTES_KEY);
  } catch {
    // unavailable storage holds no mirror to mislead
  }
  return false;
}

// Writes the list; false when it could not be (storage full or unavailable: the window goes on
// with its list in memory, and the old mirror goes).
export function saveLocalNotes(notes: readonly Note[]): boolean {
  const chars = estimatedChars(notes);
  // Stryker disable next-line EqualityOperator: the estimate is rough; a list of exactly the limit is no case of its own
  if (chars > MIRROR_LIMIT_CHARS || (failedAtChars !== undefined && chars >= failedAtChars)) return dropMirror();
  try {
    const text = mirrorText(notes);
    window.localStorage.setItem(LOCAL_NOTES_KEY, text);
    failedAtChars = undefined;
    return true;
  } catch (error) {
    // Said once, so a mirror that stopped following is known without a line per edit.
    if (!failedWriteLogged) console.warn('Failed to write the local copy of Quillo notes:', error);
    failedWriteLogged = true;
    failedAtChars = chars;
    return dropMirror();
  }
}
