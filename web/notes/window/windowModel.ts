// The notes window's list operations and small rules as plain functions, so their tables run
// without rendering. NotesApp is thin over them.
import { collectAncestorIds, newNoteId, type Note, type NoteTreeRow } from '../model';

export const ACTIVE_NOTE_KEY = 'quillo-notes-active';
export const COLLAPSED_BRANCHES_KEY = 'quillo-notes-collapsed-branches';
export const WINDOW_PINNED_KEY = 'quillo-notes-window-pinned';
export const NOTES_ACTION_EVENT = 'notes:action';
export const INSERT_TRANSCRIPTION_EVENT = 'notes:insert-transcription';

export type NotesAction = 'create' | 'create_subnote' | 'update' | 'delete' | 'import' | 'export';
export type NotesActionOutcome = 'success' | 'failed';
export type BottomPanel = 'none' | 'transforms' | 'formatting' | 'integrations';

function isBlank(value: unknown): boolean {
  return typeof value !== 'string' || value.trim() === '';
}

// Children do not count: an empty note that has sub-notes is reused too.
export function isEmptyNote(note: Note): boolean {
  if (!isBlank(note.title) || !isBlank(note.markdown)) return false;
  return note.versions.every((version) => isBlank(version.markdown) && isBlank(version.title));
}

export function loadCollapsedBranches(): Set<string> {
  try {
    const parsed: unknown = JSON.parse(window.localStorage.getItem(COLLAPSED_BRANCHES_KEY) ?? '[]');
    return new Set(Array.isArray(parsed) ? parsed.filter((id): id is string => typeof id === 'string') : []);
  } catch {
    return new Set();
  }
}

export function storeQuietly(key: string, value: string): void {
  try {
    window.localStorage.setItem(key, value);
  } catch {
    // The window goes on with its state in memory.
  }
}

export function readStored(key: string): string | null {
  try {
    return window.localStorage.getItem(key);
  } catch {
    return null;
  }
}

export function initialActiveId(notes: readonly Note[]): string | null {
  const stored = readStored(ACTIVE_NOTE_KEY);
  if (stored !== null && notes.some((note) => note.id === stored)) return stored;
  return notes[0]?.id ?? null;
}

// A new note with one "Created" version; the parent is absent at the top level. Its HTML copy
// comes when the window renders it.
export function makeNewNote(markdown: string, parentId: string | undefined, now: number = Date.now()): Note {
  const html = '';
  const versionId = newNoteId(now);
  return {
    id: newNoteId(now),
    ...(parentId !== undefined ? { parentId } : {}),
    markdown,
    html,
    createdAt: now,
    updatedAt: now,
    activeVersionId: versionId,
    versions: [{ id: versionId, markdown, html, createdAt: now, label: 'Created', kind: 'created' }],
  };
}

// The parent a creation goes under: the given id when it names a note, else the top level.
export function creationParent(notes: readonly Note[], parentId: string | undefined): string | undefined {
  return parentId !== undefined && notes.some((note) => note.id === parentId) ? parentId : undefined;
}

export function reusableEmptyNote(notes: readonly Note[], parentId: string | undefined): Note | undefined {
  return notes.find((note) => note.parentId === parentId && isEmptyNote(note));
}

// The collapsed set once the note and its ancestors are open; the same set when none was closed.
export function revealedBranches(collapsed: ReadonlySet<string>, notes: readonly Note[], noteId: string): ReadonlySet<string> {
  const ids = [noteId, ...collectAncestorIds(notes, noteId)];
  if (!ids.some((id) => collapsed.has(id))) return collapsed;
  const next = new Set(collapsed);
  for (const id of ids) next.delete(id);
  return next;
}

export function toggledBranches(collapsed: ReadonlySet<string>, noteId: string): Set<string> {
  const next = new Set(collapsed);
  if (next.has(noteId)) next.delete(noteId);
  else next.add(noteId);
  return next;
}

// The row a Ctrl+Up (-1) or Ctrl+Down (+1) selects, or none when nothing changes.
export function moveTarget(rows: readonly NoteTreeRow[], activeId: string | null, step: -1 | 1): string | null {
  if (rows.length === 0) return null;
  let start = rows.findIndex((row) => row.note.id === activeId);
  if (start === -1) start = step === 1 ? -1 : rows.length;
  const target = Math.min(rows.length - 1, Math.max(0, start + step));
  const id = rows[target].note.id;
  return id === activeId ? null : id;
}

// The list after the active note is deleted and the note that becomes active.
export function deleteNoteFromList(notes: readonly Note[], noteId: string): { notes: Note[]; nextActive: string | null } {
  const deleted = notes.find((note) => note.id === noteId);
  if (!deleted) return { notes: [...notes], nextActive: notes[0]?.id ?? null };
  const parentId = deleted.parentId;
  const children: string[] = [];
  const rest = notes.flatMap((note) => {
    if (note.id === noteId) return [];
    if (note.parentId !== noteId) return [note];
    children.push(note.id);
    const { parentId: _old, ...moved } = note;
    return [(parentId !== undefined ? { ...moved, parentId } : moved) as Note];
  });
  const nextActive = children[0] ?? (parentId !== undefined && rest.some((note) => note.id === parentId) ? parentId : rest[0]?.id ?? null);
  return { notes: rest, nextActive };
}

export function importedStatus(count: number): string {
  return `Imported ${count} note${count === 1 ? '' : 's'}`;
}

export function noteName(note: Note, displayTitle: (markdown: string) => string): string {
  if (typeof note.title === 'string' && note.title.trim() !== '') return note.title;
  const shown = displayTitle(note.markdown);
  return shown !== '' ? shown : 'New Note';
}

// Ctrl without Alt, Shift or Meta: N, Up and Down are the window's; every other key passes.
export function windowShortcut(event: Pick<KeyboardEvent, 'ctrlKey' | 'altKey' | 'shiftKey' | 'metaKey' | 'key'>): 'new' | 'up' | 'down' | null {
  if (!event.ctrlKey || event.altKey || event.shiftKey || event.metaKey) return null;
  if (event.key === 'n' || event.key === 'N') return 'new';
  if (event.key === 'ArrowUp') return 'up';
  if (event.key === 'ArrowDown') return 'down';
  return null;
}

// Dictated text into the transforms input, the way a user's typing goes in: the text replaces
// the selection or goes in at the caret (after one space when the input holds text and nothing
// is selected). React tracks the value it last set, so the value is set through the element
// prototype's own setter and an "insertText" input event tells React's handler.
export function insertIntoTextField(field: HTMLInputElement | HTMLTextAreaElement, text: string): void {
  const value = field.value;
  const end = field.selectionEnd ?? value.length;
  const start = field.selectionStart ?? end;
  const inserted = value !== '' && start === end ? ` ${text}` : text;
  const next = value.slice(0, start) + inserted + value.slice(end);
  const prototype = field instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
  Object.getOwnPropertyDescriptor(prototype, 'value')?.set?.call(field, next);
  const caret = start + inserted.length;
  field.setSelectionRange(caret, caret);
  field.dispatchEvent(new InputEvent('input', { bubbles: true, inputType: 'insertText', data: inserted }));
}

export function isTransformsInput(element: Element | null): element is HTMLInputElement | HTMLTextAreaElement {
  return (element instanceof HTMLInputElement || element instanceof HTMLTextAreaElement) && element.classList.contains('transforms-input');
}

// The typed edit of a note: its Markdown in place on the version typed into (the active one
// unless named), whose HTML copy stays as it was until `withRenderedHtml` brings the new one;
// the note's own text follows when that version is the active one.
export function withActiveMarkdown(notes: readonly Note[], noteId: string, markdown: string, now: number = Date.now(), versionId?: string): Note[] {
  return notes.map((note) => {
    if (note.id !== noteId) return note;
    const typedInto = note.versions.find((version) => version.id === (versionId ?? note.activeVersionId));
    if (!typedInto) return note;
    const html = typedInto.html;
    const versions = note.versions.map((version) =>
      version === typedInto ? { ...version, markdown, html, ...(note.title !== undefined ? { title: note.title } : {}) } : version,
    );
    const shown = typedInto.id === note.activeVersionId ? { markdown, html } : {};
    return { ...note, ...shown, updatedAt: now, versions };
  });
}

// A rendering made later, taken only while the version still holds the Markdown it was made
// from; the same list when there is nothing to take.
export function withRenderedHtml(notes: Note[], noteId: string, versionId: string, markdown: string, html: string): Note[] {
  const note = notes.find((candidate) => candidate.id === noteId);
  const version = note?.versions.find((candidate) => candidate.id === versionId);
  if (!note || !version || version.markdown !== markdown || version.html === html) return notes;
  return notes.map((candidate) => {
    if (candidate !== note) return candidate;
    const versions = note.versions.map((entry) => (entry === version ? { ...entry, html } : entry));
    return { ...note, ...(note.activeVersionId === versionId ? { html } : {}), versions };
  });
}

// The title input's edit: the note's and its active version's title; no version is added.
export function withActiveTitle(notes: readonly Note[], activeId: string, title: string, now: number = Date.now()): Note[] {
  return notes.map((note) => {
    if (note.id !== activeId) return note;
    const versions = note.versions.map((version) => (version.id === note.activeVersionId ? { ...version, title } : version));
    return { ...note, title, updatedAt: now, versions };
  });
}

// The active note's version switch: its text and title become the version's; updatedAt stays.
export function withVersionSwitched(notes: readonly Note[], activeId: string, versionId: string): Note[] {
  return notes.map((note) => {
    if (note.id !== activeId) return note;
    const version = note.versions.find((candidate) => candidate.id === versionId);
    if (!version) return note;
    const { title: _old, ...rest } = note;
    return {
      ...rest,
      markdown: version.markdown,
      html: version.html,
      ...(version.title !== undefined ? { title: version.title } : {}),
      activeVersionId: version.id,
    } as Note;
  });
}

// A new version put first and made active, holding the given text (its HTML copy comes with
// `withRenderedHtml`); the one before stays as it was.
export function withNewVersion(notes: readonly Note[], noteId: string, markdown: string, kind: 'typed' | 'transform', now: number = Date.now()): Note[] {
  return notes.map((note) => {
    if (note.id !== noteId) return note;
    const html = '';
    const version = {
      id: newNoteId(now),
      markdown,
      html,
      ...(note.title !== undefined ? { title: note.title } : {}),
      createdAt: now,
      label: kind === 'typed' ? 'Typed edits' : 'Transform',
      kind,
    };
    return { ...note, markdown, html, updatedAt: now, activeVersionId: version.id, versions: [version, ...note.versions] };
  });
}

// What the notice of a notes file that cannot be read says: where the fault lies, and that
// nothing is written over the file meanwhile.
export function storeProblemLines(problem: { file?: string; reason: string; line?: number; column?: number }): [string, string, string] {
  const file = problem.file ?? 'notes.json';
  const place = problem.line !== undefined && problem.column !== undefined ? `, line ${problem.line}, column ${problem.column}` : '';
  const reason = problem.reason.includes(file) ? problem.reason : `${file}${place}: ${problem.reason}`;
  return [
    'Quillo Notes cannot read its notes file',
    reason,
    'Nothing is written over it until it can be read. Notes you write meanwhile are kept here and saved once it can be.',
  ];
}

// The sidebar draws only the rows near its view (a store of thousands of notes would otherwise
// lay out every row at every key typed into a title): the rows from `first` up to, not
// including, `end`, with `overscan` rows beyond each edge of the view.
export function visibleRowRange(
  count: number,
  scrollTop: number,
  viewHeight: number,
  rowHeight: number,
  overscan: number,
): { first: number; end: number } {
  if (count <= 0 || rowHeight <= 0) return { first: 0, end: 0 };
  const top = Math.max(0, scrollTop);
  const first = Math.min(count, Math.max(0, Math.floor(top / rowHeight) - overscan));
  const end = Math.min(count, Math.ceil((top + Math.max(0, viewHeight)) / rowHeight) + overscan);
  return { first: Math.min(first, end), end };
}

// The scroll position that shows the row at `index` whole, moving as little as it can; the
// position itself when the row is already in view.
export function scrollTopShowingRow(index: number, scrollTop: number, viewHeight: number, rowHeight: number): number {
  const rowTop = index * rowHeight;
  if (rowTop < scrollTop) return rowTop;
  if (rowTop + rowHeight > scrollTop + viewHeight) return Math.max(0, rowTop + rowHeight - viewHeight);
  return scrollTop;
}
