import { describe, expect, it } from 'vitest';
import { buildVisibleRows, collectAncestorIds, compareSiblingNotes, repairNoteTree } from './tree';
import { makeNote } from './testNotes';
import type { Note, NoteTreeRow } from './types';

// [id, parentId] pairs; a missing second element means no parentId key at all.
type Link = [string, unknown?];

function notesFrom(links: Link[]): Note[] {
  return links.map(([id, ...parent]) => makeNote(id, parent.length ? { parentId: parent[0] as string } : {}));
}

function parentsOf(notes: Note[]): Record<string, string | null> {
  return Object.fromEntries(notes.map((note) => [note.id, 'parentId' in note ? note.parentId ?? null : null]));
}

describe('repairNoteTree', () => {
  it.each<{ name: string; links: Link[]; parents: Record<string, string | null> }>([
    { name: 'a note that is its own parent', links: [['a', 'a']], parents: { a: null } },
    { name: 'a blank parent', links: [['a', '   ']], parents: { a: null } },
    { name: 'a parent that names no note', links: [['a', 'zz']], parents: { a: null } },
    { name: 'a parent that is not a string', links: [['p'], ['a', 5]], parents: { p: null, a: null } },
    { name: 'a blank parent beside a note with an empty id', links: [[''], ['a', '  ']], parents: { '': null, a: null } },
    { name: 'a parent with spaces around it', links: [['p'], ['c', '  p ']], parents: { p: null, c: 'p' } },
    {
      name: 'a two-note loop with a dependant, beside a sound chain',
      links: [['a', 'b'], ['b', 'a'], ['c', 'a'], ['e'], ['d', 'e'], ['f', 'd']],
      parents: { a: null, b: null, c: null, e: null, d: 'e', f: 'd' },
    },
    { name: 'a three-note loop', links: [['a', 'c'], ['b', 'a'], ['c', 'b']], parents: { a: null, b: null, c: null } },
  ])('$name', ({ links, parents }) => {
    const input = notesFrom(links);
    const before = JSON.stringify(input);
    const repaired = repairNoteTree(input);
    expect(repaired.map((note) => note.id)).toEqual(links.map(([id]) => id));
    expect(parentsOf(repaired)).toEqual(parents);
    for (const note of repaired) if (parents[note.id] === null) expect('parentId' in note).toBe(false);
    expect(JSON.stringify(input)).toBe(before);
  });

  // The sync tells the notes a change touched by their identity.
  it('keeps each note that needs no repair the same object', () => {
    const input = notesFrom([['p'], ['c', 'p'], ['g', 'c']]);
    const repaired = repairNoteTree(input);
    repaired.forEach((note, index) => expect(note).toBe(input[index]));
  });

  it('keeps the other keys of a repaired note', () => {
    const [repaired] = repairNoteTree([makeNote('a', { parentId: 'a', folder: 'Work', tags: ['x'], extra: { deep: 1 } })]);
    expect(repaired).toMatchObject({ folder: 'Work', tags: ['x'], extra: { deep: 1 } });
  });
});

describe('collectAncestorIds', () => {
  it.each<{ name: string; links: Link[]; start: string; ancestors: string[] }>([
    { name: 'a chain, nearest first', links: [['a'], ['b', 'a'], ['c', 'b']], start: 'c', ancestors: ['b', 'a'] },
    { name: 'a top-level note', links: [['a']], start: 'a', ancestors: [] },
    { name: 'a loop stops at the repeated id', links: [['a', 'b'], ['b', 'a']], start: 'a', ancestors: ['b'] },
    { name: 'of notes with one id, the first says where it stands', links: [['a'], ['x'], ['b', 'a'], ['b', 'x']], start: 'b', ancestors: ['a'] },
    { name: 'a parent that is not a string ends the walk', links: [['p'], ['a', 5]], start: 'a', ancestors: [] },
  ])('$name', ({ links, start, ancestors }) => {
    expect(collectAncestorIds(notesFrom(links), start)).toEqual(ancestors);
  });
});

describe('compareSiblingNotes', () => {
  it.each<{ name: string; notes: Note[]; order: string[] }>([
    {
      name: 'a pinned note before a more recently updated one',
      notes: [makeNote('recent', { updatedAt: 900 }), makeNote('pinned', { pinnedAt: 1, updatedAt: 1 })],
      order: ['pinned', 'recent'],
    },
    {
      name: 'pinned notes by pinnedAt, larger first',
      notes: [makeNote('old', { pinnedAt: 10 }), makeNote('new', { pinnedAt: 20 })],
      order: ['new', 'old'],
    },
    {
      name: 'equal pinnedAt keeps list order whatever updatedAt',
      notes: [makeNote('first', { pinnedAt: 5, updatedAt: 1 }), makeNote('second', { pinnedAt: 5, updatedAt: 99 })],
      order: ['first', 'second'],
    },
    {
      name: 'a pinnedAt of 0 sorts among the unpinned',
      notes: [makeNote('zero', { pinnedAt: 0, updatedAt: 1 }), makeNote('later', { updatedAt: 2 })],
      order: ['later', 'zero'],
    },
    {
      name: 'a pinnedAt of null sorts among the unpinned',
      notes: [makeNote('null', { pinnedAt: null as unknown as number, updatedAt: 1 }), makeNote('later', { updatedAt: 2 })],
      order: ['later', 'null'],
    },
    {
      name: 'equal updatedAt keeps list order',
      notes: [makeNote('x', { updatedAt: 3 }), makeNote('y', { updatedAt: 3 }), makeNote('z', { updatedAt: 4 })],
      order: ['z', 'x', 'y'],
    },
  ])('$name', ({ notes, order }) => {
    expect([...notes].sort(compareSiblingNotes).map((note) => note.id)).toEqual(order);
  });
});

// One row per line: dots for depth, the id, then "-" for an open branch or "+" for a closed one.
function describeRows(rows: NoteTreeRow[]): string[] {
  return rows.map(({ note, depth, hasChildren, isExpanded }) =>
    `${'.'.repeat(depth)}${note.id}${hasChildren ? (isExpanded ? '-' : '+') : ''}`);
}

const tree: Note[] = [
  makeNote('recent', { title: 'Recent', updatedAt: 10 }),
  makeNote('projects', { title: 'Projects', updatedAt: 1 }),
  makeNote('foo', { parentId: 'projects', title: 'foo', markdown: 'plans' }),
  makeNote('details', { parentId: 'foo', title: 'Details', markdown: 'Spaced Words here' }),
  makeNote('other', { parentId: 'projects', title: 'Other' }),
  makeNote('pinned', { title: 'Pinned', pinnedAt: 5 }),
];

const loop: Note[] = [
  makeNote('a', { parentId: 'b', updatedAt: 3 }),
  makeNote('b', { parentId: 'a', updatedAt: 2 }),
  makeNote('c', { parentId: 'a', updatedAt: 1 }),
];

describe('buildVisibleRows', () => {
  it.each<{ name: string; notes: Note[]; collapsed: string[]; search: string; rows: string[] }>([
    {
      name: 'the whole tree, pinned first, siblings in list order',
      notes: tree, collapsed: [], search: '',
      rows: ['pinned', 'recent', 'projects-', '.foo-', '..details', '.other'],
    },
    {
      name: 'a collapsed note hides its children and says it has some',
      notes: tree, collapsed: ['projects'], search: '',
      rows: ['pinned', 'recent', 'projects+'],
    },
    {
      name: 'a search with spaces and capitals opens collapsed ancestors and hides children that do not match',
      notes: tree, collapsed: ['projects', 'foo'], search: '  FoO ',
      rows: ['projects-', '.foo'],
    },
    {
      name: 'a match deep down shows its whole branch open',
      notes: tree, collapsed: ['projects', 'foo'], search: 'spaced words',
      rows: ['projects-', '.foo-', '..details'],
    },
    {
      name: 'the search looks at the Markdown too',
      notes: tree, collapsed: [], search: 'PLANS',
      rows: ['projects-', '.foo'],
    },
    { name: 'a search without matches', notes: tree, collapsed: [], search: 'nothing like it', rows: [] },
    {
      name: 'a blank search is no search',
      notes: tree, collapsed: ['foo'], search: '   ',
      rows: ['pinned', 'recent', 'projects-', '.foo+', '.other'],
    },
    {
      name: 'the search finds notes without a title by their Markdown, and passes over one without Markdown',
      notes: [
        makeNote('untitled', { markdown: 'Groceries' }),
        makeNote('titled', { title: 'Plans' }),
        makeNote('damaged', { markdown: undefined as unknown as string }),
      ],
      collapsed: [], search: 'groc',
      rows: ['untitled'],
    },
    {
      // Each parent chain is sound by the first note of each id, yet x's child y has the child x.
      name: 'repeated ids that would lead the walk down in a circle show each note once on the way',
      notes: [makeNote('y'), makeNote('x'), makeNote('y', { parentId: 'x' }), makeNote('x', { parentId: 'y' })], collapsed: [], search: '',
      rows: ['y-', '.x-', 'x-', '.y-'],
    },
    {
      name: 'a two-note loop and its dependant all stand at the top',
      notes: loop, collapsed: [], search: '',
      rows: ['a', 'b', 'c'],
    },
  ])('$name', ({ notes, collapsed, search, rows }) => {
    expect(describeRows(buildVisibleRows(notes, new Set(collapsed), search))).toEqual(rows);
  });
});
