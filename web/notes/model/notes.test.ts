import { describe, expect, it } from 'vitest';
import {
  activeMarkdownOf,
  activeVersionOf,
  displayTitleOf,
  exportTitleOf,
  inferVersionKind,
  newNoteId,
  normalizeNote,
  normalizeNotes,
  relativeTimeLabel,
  versionLabelForKind,
} from './notes';
import { makeNote } from './testNotes';
import type { Note } from './types';

describe('displayTitleOf', () => {
  it.each([
    ['blank text', '  \n\t\n', 'New Note'],
    ['blank text without a last line break', '\n \t', 'New Note'],
    ['empty text', '', 'New Note'],
    ['the first non-blank line', '\n   \nFirst line\nSecond', 'First line'],
    ['a level-two heading loses its marks', '## Weekly plan\nbody', 'Weekly plan'],
    ['a heading mark behind spaces stays', '  # Indented', '  # Indented'],
    ['hashes without white space stay', '#hashtag', '#hashtag'],
    ['a hash inside the line stays', 'Learn C# today', 'Learn C# today'],
    ['a bare heading mark leaves nothing', '##   \nbody', 'New Note'],
    ['a line of 60 characters keeps 44', 'x'.repeat(44) + 'y'.repeat(16), 'x'.repeat(44)],
    ['44 characters count characters, not UTF-16 units', '😀'.repeat(50), '😀'.repeat(44)],
  ])('%s', (_name, markdown, title) => {
    expect(displayTitleOf(markdown)).toBe(title);
  });
});

describe('exportTitleOf', () => {
  it.each<[string, Partial<Note>, string]>([
    ['its own title', { title: 'Own', markdown: '# From text' }, 'Own'],
    ['an empty title gives the first line', { title: '', markdown: '# From text' }, 'From text'],
    ['no title gives the first line', { markdown: '\nFirst' }, 'First'],
    ['neither gives the new note name', { markdown: undefined as unknown as string }, 'New Note'],
  ])('%s', (_name, fields, title) => {
    expect(exportTitleOf(makeNote('n', fields))).toBe(title);
  });
});

describe('relativeTimeLabel', () => {
  const now = 10_000_000_000;
  it.each([
    [59_999, 'less than a minute ago'],
    [60_000, '1 minute ago'],
    [119_999, '1 minute ago'],
    [120_000, '2 minutes ago'],
    [3_599_999, '59 minutes ago'],
    [3_600_000, '1 hour ago'],
    [7_200_000, '2 hours ago'],
    [86_399_999, '23 hours ago'],
    [86_400_000, '1 day ago'],
    [3 * 86_400_000, '3 days ago'],
    [-5_000_000, 'less than a minute ago'],
    // a note without a time
    [Number.NaN, 'less than a minute ago'],
  ])('%i ms ago', (elapsed, label) => {
    expect(relativeTimeLabel(now - elapsed, now)).toBe(label);
  });
});

describe('version kinds and labels', () => {
  it.each([
    [{ kind: 'typed', label: 'Anything' }, 'typed'],
    [{ kind: 'custom-kind' }, 'custom-kind'],
    [{ kind: '', label: 'Typed edits' }, 'typed'],
    [{ label: 'Before version switch' }, 'typed'],
    [{ label: 'Created' }, 'created'],
    [{ label: 'MCP update' }, 'transform'],
    [{}, 'transform'],
  ])('%o is of kind %s', (version, kind) => {
    expect(inferVersionKind(version, 0)).toBe(kind);
  });

  it.each([
    ['created', 'Created'],
    ['typed', 'Typed edits'],
    ['transform', 'Transform'],
    ['custom-kind', 'Transform'],
  ])('%s is labelled %s', (kind, label) => {
    expect(versionLabelForKind(kind)).toBe(label);
  });
});

describe('normalizeNote', () => {
  it('keeps unknown keys of the note and of its versions', () => {
    const note = normalizeNote({
      id: 'n1',
      markdown: 'hi',
      createdAt: 1,
      updatedAt: 2,
      folder: 'Work',
      tags: ['a', 'b'],
      futureKey: { nested: [1, 2] },
      versions: [{ id: 'v1', markdown: 'hi', createdAt: 1, label: 'Created', kind: 'created', model: 'x-1' }],
      activeVersionId: 'v1',
    });
    expect(note).toMatchObject({ folder: 'Work', tags: ['a', 'b'], futureKey: { nested: [1, 2] } });
    expect(note.versions[0].model).toBe('x-1');
  });

  it('converts a note that has only HTML', () => {
    const note = normalizeNote({ id: 'h', html: '<h1>Title</h1><ul><li>one</li></ul>', createdAt: 1, updatedAt: 1 });
    expect(note.markdown).toBe('# Title\n\n-   one');
    // Its HTML copy is made from the Markdown when the window writes the note.
    expect(note.html).toBe('');
  });

  it('gives a note without versions its first version', () => {
    const note = normalizeNote({ id: 'n2', markdown: 'text', title: 'T', createdAt: 7, updatedAt: 8, versions: [] });
    expect(note.versions).toEqual([
      { id: 'created-n2', markdown: 'text', html: '', title: 'T', createdAt: 7, label: 'Created', kind: 'created' },
    ]);
    expect(normalizeNote({ id: 'n5', markdown: 'x', html: '<p>x</p>', createdAt: 1, updatedAt: 1 }).versions[0].html).toBe('<p>x</p>');
    expect(note.activeVersionId).toBe('created-n2');
  });

  it('keeps the label each version was given, labels the others by their kind, and takes content and title from the active one', () => {
    const note = normalizeNote({
      id: 'n3',
      markdown: 'stale',
      html: '<p>stale</p>',
      title: 'Note title',
      createdAt: 1,
      updatedAt: 1,
      versions: [
        { id: 'a', markdown: 'first', createdAt: 1, label: 'MCP update', kind: 'typed' },
        { id: 'b', markdown: '**second**', title: 'Version title', createdAt: 2, label: 'Before version switch', kind: '' },
        { id: 'c', html: '<p>from <em>html</em></p>', createdAt: 3, label: 'Polish' },
        { id: 'd', markdown: 'unlabelled', createdAt: 4, kind: 'typed' },
        { id: 'e', markdown: 'blank label', createdAt: 5, label: '', kind: 'created' },
      ],
      activeVersionId: 'b',
    });
    expect(note.versions.map((version) => [version.kind, version.label])).toEqual([
      ['typed', 'MCP update'],
      ['typed', 'Before version switch'],
      ['transform', 'Polish'],
      ['typed', 'Typed edits'],
      ['created', 'Created'],
    ]);
    expect(note.versions[2].markdown).toBe('from *html*');
    expect(note).toMatchObject({ markdown: '**second**', html: '', title: 'Version title', activeVersionId: 'b' });
    // a stored copy is kept as it is; one made from HTML is made again from the Markdown
    expect(note.versions.map((version) => version.html)).toEqual(['', '', '', '', '']);
  });

  it('falls back to the first version and keeps the note title when the version has none', () => {
    const note = normalizeNote({
      id: 'n4',
      markdown: '',
      title: 'Own title',
      createdAt: 1,
      updatedAt: 1,
      versions: [{ id: 'a', markdown: 'only', createdAt: 1, label: 'Created', kind: 'created' }],
      activeVersionId: 'gone',
    });
    expect(note).toMatchObject({ markdown: 'only', title: 'Own title', activeVersionId: 'a' });
  });

  // A damaged entry of the store still gives a note, and the list around it loads.
  it.each<[string, unknown, { markdown: string; versions: string[] }]>([
    ['an entry that is no object', null, { markdown: '', versions: [''] }],
    ['versions that are no list', { id: 'n', markdown: 'm', versions: 'broken' }, { markdown: 'm', versions: ['m'] }],
    ['a version that is no object', { id: 'n', versions: [null, { id: 'b', markdown: 'B' }], activeVersionId: 'b' }, { markdown: 'B', versions: ['', 'B'] }],
  ])('%s', (_name, raw, expected) => {
    const note = normalizeNote(raw);
    expect({ markdown: note.markdown, versions: note.versions.map((version) => version.markdown) }).toEqual(expected);
  });

  it('repairs the tree when normalising a list', () => {
    const notes = normalizeNotes([
      { id: 'a', parentId: 'a', markdown: '', createdAt: 1, updatedAt: 1 },
      { id: 'b', parentId: ' a ', markdown: '', createdAt: 1, updatedAt: 1 },
    ]);
    expect(notes.map((note) => note.parentId)).toEqual([undefined, 'a']);
  });
});

describe('active version', () => {
  it('uses the named version, else the first, else the note', () => {
    const note = makeNote('n', {
      markdown: 'note text',
      versions: [
        { id: 'a', markdown: 'A', html: '', createdAt: 0, label: 'Created', kind: 'created' },
        { id: 'b', markdown: 'B', html: '', createdAt: 0, label: 'Typed edits', kind: 'typed' },
      ],
      activeVersionId: 'b',
    });
    expect(activeVersionOf(note)?.id).toBe('b');
    expect(activeMarkdownOf({ ...note, activeVersionId: 'missing' })).toBe('A');
    expect(activeVersionOf({ ...note, versions: [] })).toBeUndefined();
    expect(activeMarkdownOf({ ...note, versions: [] })).toBe('note text');
    // as a note from an older file may come, without a list of versions
    expect(activeMarkdownOf({ ...note, versions: undefined as unknown as Note['versions'] })).toBe('note text');
    expect(activeMarkdownOf({ ...note, versions: [], markdown: undefined as unknown as string })).toBe('');
  });
});

describe('newNoteId', () => {
  it('is the time in base 36 followed by four base-36 digits', () => {
    const now = 1_734_321_600_000;
    const ids = Array.from({ length: 50 }, () => newNoteId(now));
    for (const id of ids) expect(id).toMatch(new RegExp(`^${now.toString(36)}[0-9a-z]{4}$`));
    expect(new Set(ids).size).toBeGreaterThan(1);
  });
});
