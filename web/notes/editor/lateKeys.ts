// Keys that come after the click that left their note. The program's window sends keys and
// pointer events to the page in two queues, each waiting for the page to take the one before, so
// while the page is busy (a long note) a click on another note can reach it before keys typed
// ahead of the click. Every event keeps the time it was made at (its timeStamp, from the same
// clock for keys and clicks): a key older than the click that left the note it was typed into
// goes into that note, not into whatever has the focus when it comes. The other way round, keys
// typed after a press into the editor may come before it, while nothing has the focus: they are
// kept, and the press, once it comes, takes them.
import type { EditorState } from '@tiptap/pm/state';
import { keyIntoState } from './documentLoad';

export interface LeftNote {
  noteId: string;
  versionId?: string;
  state: EditorState;
  // For a note left before it was whole: makes the state whole, once, before a key goes in.
  complete?: (state: EditorState) => EditorState;
}

export interface LateKeys {
  // Every pointer press, before the focus moves: whether it took the focus from the editor.
  pointerDown(timeStamp: number, fromEditor: boolean): void;
  // The editor leaves a note for another; `state` holds all it took for the note.
  left(note: LeftNote): void;
  // A key on its way anywhere in the page, when it is late: for the note left (given back with
  // the key in it), or for the editor's note still shown (the click that took the focus from
  // the editor has not switched notes yet). Either way it must go nowhere else. Null otherwise.
  take(event: KeyboardEvent): { left: LeftNote } | { shown: true } | null;
  // A key that reached the page while nothing had the focus.
  stray(event: KeyboardEvent): void;
  // A press into the editor: the stray keys made after it (they overtook it on their way), in
  // the order they came, taken out. They were typed into the editor.
  overtook(pressedAt: number): KeyboardEvent[];
}

// Stray keys kept for a press that may still come; a busy page takes one key per task or so.
const STRAY_KEYS_KEPT = 256;

export function createLateKeys(): LateKeys {
  let press: { at: number; fromEditor: boolean; switched: boolean } | null = null;
  let note: (LeftNote & { before: number }) | null = null;
  let strays: KeyboardEvent[] = [];
  return {
    stray(event) {
      strays.push(event);
      if (strays.length > STRAY_KEYS_KEPT) strays = strays.slice(-STRAY_KEYS_KEPT);
    },
    overtook(pressedAt) {
      const taken = strays.filter((event) => event.timeStamp > pressedAt);
      strays = [];
      return taken;
    },
    pointerDown(at, fromEditor) {
      press = { at, fromEditor, switched: false };
    },
    left(left) {
      // Left by a click from the editor: keys typed before it may still come. Left otherwise (a
      // key, a deletion, a load from the store), the keys came in order and none is late.
      note = press?.fromEditor ? Object.assign(left, { before: press.at }) : null;
      if (press) press.switched = true;
    },
    take(event) {
      if (note && event.timeStamp < note.before) {
        if (note.complete) {
          note.state = note.complete(note.state);
          delete note.complete;
        }
        note.state = keyIntoState(note.state, event);
        return { left: note };
      }
      if (press?.fromEditor && !press.switched && event.timeStamp < press.at) return { shown: true };
      return null;
    },
  };
}
