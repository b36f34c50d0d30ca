// The copy of the window's list in web storage, for when the store cannot be reached.
import { normalizeNotes } from './notes';
import { isRecord, type Note } from './types';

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

export function saveLocalNotes(notes: readonly Note[]): void {
  try {
    window.localStorage.setItem(LOCAL_NOTES_KEY, JSON.stringify(notes));
  } catch {
    // Storage full or unavailable: the window goes on with its list in memory.
  }
}
