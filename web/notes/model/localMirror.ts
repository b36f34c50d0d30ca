// The copy of the window's list in web storage, for when the store cannot be reached.
import { normalizeNotes } from './notes';
import { isRecord, type Note, type NoteVersion } from './types';

export const LOCAL_NOTES_KEY = 'quillo-notes-v2';

export function loadLocalNotes(): Note[] {
  try {
    const text = window.localStorage.getItem(LOCAL_NOTES_KEY);
    if (!text) return [];
    const parsed: unknown = JSON.parse(text);
    // Only objects can be notes; anything else in the list would give a note without an id,
    // which the store refuses together with the whole list.
    return Array.isArray(parsed) ? normalizeNotes(parsed.filter(isRecord)) : [];
  } catch {
    return [];
  }
}

function withoutHtml<T extends Note | NoteVersion>(record: T): Omit<T, 'html'> {
  const { html: _derived, ...rest } = record;
  return rest;
}

// Notes are never changed in place (a change makes a new object), so each note's text is made
// once: the mirror is written on every change, and at 1,000 notes serialising them all took
// hundreds of milliseconds a key.
const mirrorTextByNote = new WeakMap<Note, string>();

function mirrorNoteText(note: Note): string {
  let text = mirrorTextByNote.get(note);
  if (text === undefined) {
    text = JSON.stringify({ ...withoutHtml(note), versions: note.versions.map(withoutHtml) });
    mirrorTextByNote.set(note, text);
  }
  return text;
}

// The rendered HTML is left out: reading renders it again from the Markdown, and with it the
// mirror would pass the web-storage quota at a few hundred notes.
export function mirrorText(notes: readonly Note[]): string {
  return `[${notes.map(mirrorNoteText).join(',')}]`;
}

let failedWriteLogged = false;

export function saveLocalNotes(notes: readonly Note[]): void {
  try {
    window.localStorage.setItem(LOCAL_NOTES_KEY, mirrorText(notes));
  } catch (error) {
    // Storage full or unavailable: the window goes on with its list in memory. Said once, so a
    // mirror that stopped following is known without a line per edit.
    if (!failedWriteLogged) console.warn('Failed to write the local copy of Quillo notes:', error);
    failedWriteLogged = true;
  }
}
