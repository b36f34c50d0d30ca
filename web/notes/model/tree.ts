// The parent tree of the notes: repair, ancestors, sibling order and the rows of the sidebar.
import type { Note, NoteTreeRow } from './types';

function withoutParent(note: Note): Note {
  const { parentId: _dropped, ...rest } = note;
  return rest as Note;
}

// The parent of each id; when ids repeat, the first note with the id speaks for it.
function parentsById(notes: readonly Note[]): Map<string, string | undefined> {
  const parents = new Map<string, string | undefined>();
  for (const note of notes) {
    if (!parents.has(note.id)) parents.set(note.id, typeof note.parentId === 'string' ? note.parentId : undefined);
  }
  return parents;
}

export function repairNoteTree(notes: readonly Note[]): Note[] {
  const ids = new Set(notes.map((note) => note.id));
  const linked = notes.map((note) => {
    if (!('parentId' in note)) return note;
    // Stryker disable next-line StringLiteral: any text that names no note serves; '' is the one the check below names
    const parentId = typeof note.parentId === 'string' ? note.parentId.trim() : '';
    if (parentId === '' || parentId === note.id || !ids.has(parentId)) return withoutParent(note);
    return parentId === note.parentId ? note : { ...note, parentId };
  });
  const parents = parentsById(linked);
  return linked.map((note) => {
    // Stryker disable next-line ConditionalExpression: without a parent the walk below takes no step and returns the note as it is
    if (note.parentId === undefined) return note;
    const seen = new Set([note.id]);
    for (let id: string | undefined = note.parentId; id !== undefined; id = parents.get(id)) {
      if (seen.has(id)) return withoutParent(note);
      seen.add(id);
    }
    return note;
  });
}

// The ancestors of a note, nearest first; a circle ends the walk.
function ancestorsIn(parents: ReadonlyMap<string, string | undefined>, noteId: string): string[] {
  const seen = new Set([noteId]);
  const ancestors: string[] = [];
  for (let id = parents.get(noteId); id !== undefined && !seen.has(id); id = parents.get(id)) {
    ancestors.push(id);
    seen.add(id);
  }
  return ancestors;
}

export function collectAncestorIds(notes: readonly Note[], noteId: string): string[] {
  return ancestorsIn(parentsById(notes), noteId);
}

function isPinned(note: Note): boolean {
  return note.pinnedAt !== undefined && note.pinnedAt !== null && note.pinnedAt !== 0;
}

function descending(a: unknown, b: unknown): number {
  const difference = Number(b) - Number(a);
  return Number.isNaN(difference) ? 0 : Math.sign(difference);
}

// Used with Array.prototype.sort, which is stable: notes with equal keys keep their list order.
export function compareSiblingNotes(a: Note, b: Note): number {
  const aPinned = isPinned(a);
  const bPinned = isPinned(b);
  if (aPinned !== bPinned) return aPinned ? -1 : 1;
  return aPinned ? descending(a.pinnedAt, b.pinnedAt) : descending(a.updatedAt, b.updatedAt);
}

export function matchesNoteSearch(note: Note, query: string): boolean {
  return (typeof note.title === 'string' && note.title.toLowerCase().includes(query))
    || (typeof note.markdown === 'string' && note.markdown.toLowerCase().includes(query));
}

export function buildVisibleRows(notes: readonly Note[], collapsed: ReadonlySet<string>, search: string): NoteTreeRow[] {
  const repaired = repairNoteTree(notes);
  const children = new Map<string | undefined, Note[]>();
  for (const note of repaired) {
    const group = children.get(note.parentId);
    if (group) group.push(note);
    else children.set(note.parentId, [note]);
  }
  for (const group of children.values()) group.sort(compareSiblingNotes);

  const query = search.trim().toLowerCase();
  const searching = query !== '';
  const visible = new Set<string>();
  // Stryker disable next-line ConditionalExpression: without a search nothing reads the visible set
  if (searching) {
    const parents = parentsById(repaired);
    for (const note of repaired) {
      if (!matchesNoteSearch(note, query)) continue;
      visible.add(note.id);
      for (const id of ancestorsIn(parents, note.id)) visible.add(id);
    }
  }

  const rows: NoteTreeRow[] = [];
  // Ids on the way down from the top: repeated ids could otherwise lead the walk in a circle.
  const path = new Set<string>();
  const walk = (parentId: string | undefined, depth: number) => {
    const shown = (children.get(parentId) ?? []).filter((note) => (!searching || visible.has(note.id)) && !path.has(note.id));
    for (const note of shown) {
      const hasChildren = (children.get(note.id) ?? []).some((child) => !searching || visible.has(child.id));
      const isExpanded = hasChildren && (searching || !collapsed.has(note.id));
      rows.push({ note, depth, hasChildren, isExpanded });
      if (isExpanded) {
        path.add(note.id);
        walk(note.id, depth + 1);
        path.delete(note.id);
      }
    }
  };
  walk(undefined, 0);
  return rows;
}
