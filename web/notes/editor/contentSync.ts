// The editor's bookkeeping between the note it shows and the Markdown it knows, as plain
// functions over the editor library's types.
import type { Editor } from '@tiptap/core';

// A change whose transaction carries this meta with true is not reported as a typed change.
export const SKIP_EDITOR_PERSISTENCE_META = 'quillo:skip-editor-persistence';

// Typing is serialised to Markdown once it pauses this long, not on every key.
export const TYPING_PAUSE_MS = 300;

// How the editor and the save path meet (the notes window wires the two):
// - report: on every typed change the editor calls `typed()` at once, before and without any
//   serialisation (no whole-note Markdown per key); the save path then counts the note as
//   unsaved and schedules its save;
// - pull: before the save path saves, flushes or reads the list, it calls `pull()`, and the
//   editor hands over its current Markdown then and there (through its change report,
//   `onChange`), so nothing typed before a save or a flush is missing from it.
// Content set from outside (a note loaded or refreshed) is neither reported nor pulled.
export interface EditorSaveContract {
  typed(): void;
  pull(): void;
}

export interface EditorSelectionInfo {
  text: string;
  from: number;
  to: number;
  rect?: { left: number; top: number; right: number; bottom: number };
}

export function contentKeyOf(noteId: string, versionId: string | undefined): string {
  return `${noteId}:${versionId ?? 'legacy'}`;
}

// Line ends and the white space at either end are not content: a note stored with a final line
// feed still round-trips.
export function sameMarkdown(a: string, b: string): boolean {
  const plain = (text: string) => text.replace(/\r\n?/g, '\n').trim();
  return plain(a) === plain(b);
}

export type ContentSyncStep = 'load' | 'keep' | 'refresh';

// What the content sync does for the markdown property: a new key loads it; the same key
// keeps the document when the markdown came from the editor itself, else refreshes it.
export function contentSyncStep(
  lastKey: string | null,
  lastMarkdown: string,
  key: string,
  markdown: string,
  editorMarkdown: () => string,
): ContentSyncStep {
  if (key !== lastKey) return 'load';
  if (markdown === lastMarkdown || markdown === editorMarkdown()) return 'keep';
  return 'refresh';
}

// A selection kept across a refresh: both ends within the new document.
export function clampSelection(from: number, to: number, contentSize: number): { from: number; to: number } {
  const limit = Math.max(1, contentSize);
  return { from: Math.min(from, limit), to: Math.min(to, limit) };
}

// The plain text of a range with one space between blocks; null for an empty or blank one.
export function selectionTextOf(editor: Editor, from: number, to: number): string | null {
  if (from === to) return null;
  const text = editor.state.doc.textBetween(from, to, ' ');
  return text.trim() === '' ? null : text;
}

function selectionRect(): EditorSelectionInfo['rect'] | undefined {
  try {
    const selection = window.getSelection();
    if (!selection || selection.rangeCount === 0) return undefined;
    const box = selection.getRangeAt(0).getBoundingClientRect();
    if (box.width === 0 && box.height === 0) return undefined;
    return { left: box.left, top: box.top, right: box.right, bottom: box.bottom };
  } catch {
    return undefined;
  }
}

export function selectionReport(editor: Editor): EditorSelectionInfo | null {
  const { from, to } = editor.state.selection;
  const text = selectionTextOf(editor, from, to);
  if (text === null) return null;
  const rect = selectionRect();
  return rect ? { text, from, to, rect } : { text, from, to };
}
