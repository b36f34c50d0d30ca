import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { parseCsvRows } from './csv';
import { buildNotesCsv, buildPortableJson } from './exportNotes';
import { importNoteFiles, normalizeImportedNote, parseNotesCsv, type ImportFile } from './importNotes';
import { makeNote } from './testNotes';
import type { Note } from './types';

const NOW = Date.UTC(2025, 2, 7, 14, 5, 9, 123);

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['Date'], now: NOW });
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

function file(name: string, text: string): File {
  return new File([text], name);
}

function byTitle(notes: Note[], title: string): Note {
  const found = notes.find((note) => note.title === title);
  if (!found) throw new Error(`no note titled ${title}`);
  return found;
}

const KEYS = ['id', 'parentId', 'markdown', 'html', 'title', 'createdAt', 'updatedAt', 'pinnedAt', 'versions', 'activeVersionId'];

describe('parseCsvRows', () => {
  it.each<[string, string, string[][]]>([
    ['plain cells', 'a,b\nc,d', [['a', 'b'], ['c', 'd']]],
    ['CRLF line ends', 'a,b\r\nc,d\r\n', [['a', 'b'], ['c', 'd']]],
    ['quoted commas, doubled quotes and line breaks', '"x, y","say ""hi""","one\r\ntwo"', [['x, y', 'say "hi"', 'one\r\ntwo']]],
    ['a quote opening inside a cell', 'ab"c,d"e,f', [['abc,de', 'f']]],
    ['rows of blank cells are dropped', 'a\n\n , ,\n"",""\nb\n', [['a'], ['b']]],
    ['an unclosed quote runs to the end', '"abc\ndef', [['abc\ndef']]],
    ['nothing', '', []],
  ])('%s', (_name, text, rows) => {
    expect(parseCsvRows(text)).toEqual(rows);
  });
});

describe('CSV export and import', () => {
  const parent = makeNote('p1', {
    title: 'Say "hi", then',
    markdown: 'line one\nline two, with a comma\n"quoted" and ""doubled""',
    createdAt: Date.UTC(2024, 0, 2, 3, 4, 5, 6),
    updatedAt: Date.UTC(2024, 5, 6, 7, 8, 9, 10),
    pinnedAt: 1_700_000_000_000,
  });
  parent.versions[0].markdown = parent.markdown;
  const child = makeNote('c1', { parentId: 'p1', title: 'Child', markdown: 'body\r\nwith CRLF', createdAt: 5, updatedAt: 6 });
  child.versions[0].markdown = child.markdown;

  const rowOf = (note: Note) => buildNotesCsv([note]).slice(buildNotesCsv([]).length + 1);

  it('quotes every cell and writes no line feed after the last row', () => {
    const csv = buildNotesCsv([child]);
    expect(csv).toBe([
      '"id","parentId","title","body","markdown","createdAt","updatedAt","pinnedAt"',
      '"c1","p1","Child","body\r\nwith CRLF","body\r\nwith CRLF","1970-01-01T00:00:00.005Z","1970-01-01T00:00:00.006Z",""',
    ].join('\n'));
    expect(rowOf(parent)).toMatch(/^"p1","","Say ""hi"", then",.*,"1700000000000"$/s);
  });

  it('reads its own export back exactly, blank rows and all', async () => {
    const header = buildNotesCsv([]);
    const csv = [header, '', rowOf(parent), '"","","","","","","",""', ' , ', rowOf(child)].join('\r\n');
    const imported = await importNoteFiles([file('export.csv', csv)]);
    expect(imported).toHaveLength(2);
    const [p, c] = imported;
    expect(p).toMatchObject({
      title: parent.title,
      markdown: parent.markdown,
      createdAt: parent.createdAt,
      updatedAt: parent.updatedAt,
      pinnedAt: parent.pinnedAt,
    });
    expect(c).toMatchObject({ title: 'Child', markdown: 'body\r\nwith CRLF', createdAt: 5, updatedAt: 6, parentId: p.id });
    expect('pinnedAt' in c).toBe(false);
    expect(p.id).not.toBe('p1');
  });

  it.each<[string, string, Partial<Note>]>([
    ['body is the content without a markdown cell', 'title,body\nT,the body', { title: 'T', markdown: 'the body' }],
    ['title is the content without markdown and body', 'title,markdown,body\nOnly title,,', { title: 'Only title', markdown: 'Only title' }],
    ['an empty title stays empty', 'title,markdown\n,text', { title: '', markdown: 'text' }],
    ['no title column gives the Markdown title', 'markdown\n# Head\\nx', { title: 'Head\\nx' }],
    ['a later column of the same name wins', 'markdown,markdown\nfirst,second', { markdown: 'second' }],
    ['a date that does not parse gives the import time', 'title,createdAt,updatedAt\nT,yesterday,2024-01-01T00:00:00.000Z', { createdAt: NOW, updatedAt: Date.UTC(2024, 0, 1) }],
    ['a finite pinnedAt is kept', 'title,pinnedAt\nT, 42 ', { pinnedAt: 42 }],
    ['column names are read without the spaces around them', ' title , markdown \nT,text', { title: 'T', markdown: 'text' }],
    ['a row shorter than the header leaves the rest empty', 'markdown,title\n# Head', { title: '', markdown: '# Head' }],
    ['a row without content gives an empty note', 'id,title,markdown\nx,,', { title: '', markdown: '' }],
  ])('%s', (_name, csv, expected) => {
    const [note] = parseNotesCsv(csv);
    expect(note).toMatchObject(expected);
  });

  it.each(['', '   ', 'soon', '1.5', '-3'])('leaves a note unpinned for the pinnedAt cell %j', (cell) => {
    const [note] = parseNotesCsv(`title,pinnedAt\nT,"${cell}"`);
    expect('pinnedAt' in note).toBe(false);
  });

  it('gives no notes for a header alone or an empty file', () => {
    expect(parseNotesCsv('id,title\n')).toEqual([]);
    expect(parseNotesCsv('')).toEqual([]);
  });
});

describe('JSON import', () => {
  const exported = [
    makeNote('root', { title: 'Root', markdown: 'r', folder: 'Work', tags: ['t'], createdAt: 1, updatedAt: 2 }),
    makeNote('kid', { title: 'Kid', parentId: 'root', markdown: 'k', createdAt: 3, updatedAt: 4, pinnedAt: 9 }),
  ];
  for (const note of exported) note.versions[0].markdown = note.markdown;

  it.each([
    ['a portable export', 'notes.quillo-notes.json', buildPortableJson(exported, new Date(NOW))],
    ['a plain JSON list', 'list.JSON', JSON.stringify(exported)],
    ['a .quillo-notes file', 'backup.quillo-notes', buildPortableJson(exported, new Date(NOW))],
  ])('reads %s with fresh ids and without folder and tags', async (_name, name, text) => {
    const [root, kid] = await importNoteFiles([file(name, text)]);
    // HTML copies are made by the window once the notes are in its list.
    expect(root).toMatchObject({ title: 'Root', markdown: 'r', html: '', createdAt: 1, updatedAt: 2 });
    expect(kid).toMatchObject({ title: 'Kid', markdown: 'k', parentId: root.id, pinnedAt: 9 });
    expect(root.id).not.toBe('root');
    expect(root.versions[0].id).not.toBe('v-root');
    expect(root.activeVersionId).toBe(root.versions[0].id);
    for (const note of [root, kid]) expect(Object.keys(note).every((key) => KEYS.includes(key))).toBe(true);
  });

  it('gives empty notes for elements that are neither objects nor null', async () => {
    const notes = await importNoteFiles([file('odd.json', '[1, "text", true]')]);
    expect(notes.map((note) => [note.title, note.markdown])).toEqual([['New Note', ''], ['New Note', ''], ['New Note', '']]);
  });

  it.each([
    ['an object without notes', '{"app":"other"}'],
    ['a number', '5'],
    ['notes that are no list', '{"notes":{"a":{"id":"a","markdown":"x"}}}'],
  ])('finds no notes in %s', async (_name, text) => {
    expect(await importNoteFiles([file('x.json', text)])).toEqual([]);
  });
});

describe('import identities', () => {
  const family = JSON.stringify([
    { id: 'p', title: 'Parent', markdown: 'p' },
    { id: 'c', parentId: ' p ', title: 'Child', markdown: 'c' },
  ]);

  it('keeps two files with the same ids apart', async () => {
    const notes = await importNoteFiles([file('one.json', family), file('two.json', family)]);
    expect(new Set(notes.map((note) => note.id)).size).toBe(4);
    expect(notes[1].parentId).toBe(notes[0].id);
    expect(notes[3].parentId).toBe(notes[2].id);
  });

  it('gives two independent copies when a file is imported twice', async () => {
    const first = await importNoteFiles([file('one.json', family)]);
    const second = await importNoteFiles([file('one.json', family)]);
    const ids = [...first, ...second].flatMap((note) => [note.id, ...note.versions.map((version) => version.id)]);
    expect(new Set(ids).size).toBe(ids.length);
    expect(second.map((note) => note.title)).toEqual(['Parent', 'Child']);
  });

  it('sends a note whose parent is in another file to the top level', async () => {
    const notes = await importNoteFiles([
      file('parents.json', JSON.stringify([{ id: 'p', title: 'Parent' }])),
      file('children.json', JSON.stringify([{ id: 'c', parentId: 'p', title: 'Orphan' }, { id: 's', parentId: 's', title: 'Self' }])),
    ]);
    for (const note of notes) expect('parentId' in note).toBe(false);
  });

  it('links to the last note of a repeated id', async () => {
    const notes = await importNoteFiles([file('dupes.json', JSON.stringify([
      { id: 'd', title: 'First' },
      { id: 'd', title: 'Second' },
      { id: 'c', parentId: 'd', title: 'Child' },
    ]))]);
    expect(byTitle(notes, 'Child').parentId).toBe(byTitle(notes, 'Second').id);
  });

  it('follows the named active version to its fresh id', async () => {
    const [note] = await importNoteFiles([file('v.json', JSON.stringify([{
      id: 'n',
      markdown: 'ignored',
      versions: [{ id: 'a', markdown: 'A' }, { id: 'b', markdown: 'B', kind: 'typed', label: 'Typed edits' }],
      activeVersionId: 'b',
    }]))]);
    expect(note.versions.map((version) => version.markdown)).toEqual(['A', 'B']);
    expect(note.activeVersionId).toBe(note.versions[1].id);
    expect(note.markdown).toBe('B');
  });

  it('gives notes made in one millisecond distinct ids even when the random digits repeat', async () => {
    // Every four random digits come twice in a row, so every other id drawn repeats the last.
    let draw = 0;
    vi.spyOn(Math, 'random').mockImplementation(() => {
      const suffix = Math.floor(draw / 8);
      const digit = Math.floor(suffix / 36 ** (draw % 4)) % 36;
      draw += 1;
      return (digit + 0.5) / 36;
    });
    const many = JSON.stringify(Array.from({ length: 20 }, (_, index) => ({ id: `n${index}`, markdown: 'x' })));
    const notes = await importNoteFiles([file('many.json', many)]);
    const ids = notes.flatMap((note) => [note.id, note.versions[0].id]);
    expect(new Set(ids).size).toBe(ids.length);
  });
});

describe('times in import files', () => {
  const stored = 1_741_356_309_123;
  it.each<[string, unknown, number | undefined]>([
    ['a whole non-negative time', stored, stored],
    ['zero', 0, 0],
    ['the largest time below 2^64', 2 ** 64 - 2048, 2 ** 64 - 2048],
    ['a negative time', -1, undefined],
    ['a fractional time', 1.5, undefined],
    ['2^64', 2 ** 64, undefined],
    ['a huge time', 1e300, undefined],
    ['a numeric text', '1000', undefined],
  ])('%s', (_name, value, kept) => {
    const note = normalizeImportedNote({
      markdown: 'x',
      createdAt: value,
      updatedAt: value,
      pinnedAt: value,
      versions: [{ markdown: 'x', createdAt: value }],
    });
    expect(note.createdAt).toBe(kept ?? NOW);
    expect(note.updatedAt).toBe(kept ?? NOW);
    expect(note.versions[0].createdAt).toBe(kept ?? NOW);
    if (kept === undefined) expect('pinnedAt' in note).toBe(false);
    else expect(note.pinnedAt).toBe(kept);
  });

  it('applies the rule to the first version made for a note without versions', () => {
    expect(normalizeImportedNote({ markdown: 'x', createdAt: -5 }).versions[0].createdAt).toBe(NOW);
    expect(normalizeImportedNote({ markdown: 'x', createdAt: 77 }).versions[0].createdAt).toBe(77);
  });
});

describe('normalizeImportedNote', () => {
  it('reads versions by its own rules and drops unreadable ones', () => {
    const note = normalizeImportedNote({
      id: 'n',
      title: 'T',
      versions: [
        null,
        { id: 'no-text', label: 'x' },
        { id: ' ', html: '<p><em>h</em></p>', label: 'Polish', kind: 'weird' },
        { id: 'b', markdown: 'B', title: 'Own', kind: 'typed' },
      ],
      activeVersionId: 'missing',
      folder: 'dropped',
    });
    expect(note.versions).toEqual([
      { id: expect.stringMatching(/^[0-9a-z]+$/), markdown: '*h*', html: '', title: 'T', createdAt: NOW, label: 'Polish', kind: 'transform' },
      { id: 'b', markdown: 'B', html: '', title: 'Own', createdAt: NOW, label: 'Transform', kind: 'typed' },
    ]);
    expect(note).toMatchObject({ activeVersionId: note.versions[0].id, markdown: '*h*', title: 'T' });
    expect(Object.keys(note)).toEqual(['id', 'markdown', 'html', 'title', 'createdAt', 'updatedAt', 'versions', 'activeVersionId']);
  });

  it('takes the content from the Markdown, else the HTML, and the title from the content', () => {
    expect(normalizeImportedNote({ markdown: '  ', html: '<h1>From HTML</h1>' })).toMatchObject({ markdown: '# From HTML', title: 'From HTML' });
    expect(normalizeImportedNote({ markdown: 'kept\n' })).toMatchObject({ markdown: 'kept\n', title: 'kept' });
    expect(normalizeImportedNote(7)).toMatchObject({ markdown: '', title: 'New Note' });
  });

  it.each<[unknown, string]>([
    ['created', 'created'],
    ['typed', 'typed'],
    ['transform', 'transform'],
    ['weird', 'transform'],
    [7, 'transform'],
  ])('keeps a version of kind %j as %s', (kind, kept) => {
    expect(normalizeImportedNote({ versions: [{ markdown: 'x', kind }] }).versions[0].kind).toBe(kept);
  });

  it('gives a note without versions a first version named Created', () => {
    const note = normalizeImportedNote({ markdown: 'text', createdAt: 5 });
    expect(note.versions).toEqual([
      { id: note.activeVersionId, markdown: 'text', html: '', title: 'text', createdAt: 5, label: 'Created', kind: 'created' },
    ]);
  });

  it('refuses null', () => {
    expect(() => normalizeImportedNote(null)).toThrow();
  });
});

describe('single-note files', () => {
  it.each([
    ['Notes.txt', 'plain *text*\nline', { title: 'Notes', markdown: 'plain *text*\nline' }],
    ['Meeting.md', '# Agenda\n- one', { title: 'Meeting', markdown: '# Agenda\n- one' }],
    ['draft.v2.markdown', 'x', { title: 'draft.v2', markdown: 'x' }],
    ['README', 'no extension', { title: 'README', markdown: 'no extension' }],
    ['.plan', 'a dot file keeps its whole name', { title: '.plan', markdown: 'a dot file keeps its whole name' }],
    ['blank.md', '  \n ', { title: 'blank', markdown: '' }],
    ['Page.HTML', '<h1>Head</h1><ul><li>item</li></ul><pre><code>code()</code></pre>', { title: 'Page', markdown: '# Head\n\n-   item\n\n```\ncode()\n```' }],
    ['empty.htm', '<div> </div>', { title: 'empty', markdown: '' }],
    ['Saved.html', '<html><head><title>Saved page</title><style>h1 { margin: 0 }</style></head><body><h1>Kept</h1></body></html>', { title: 'Saved', markdown: '# Kept' }],
  ])('%s', async (name, text, expected) => {
    const notes = await importNoteFiles([file(name, text)]);
    expect(notes).toHaveLength(1);
    expect(notes[0]).toMatchObject(expected);
  });
});

// The window logs the reason, so it names what was wrong with the file.
describe('a failing file fails the whole import', () => {
  const good = file('good.md', 'fine');
  it.each<[string, ImportFile, string | RegExp]>([
    ['invalid JSON', file('bad.json', '[{"id": '), /JSON/],
    ['JSON null', file('null.json', 'null'), 'The file holds JSON null'],
    ['a null element', file('nulls.json', '[{"id":"a"}, null]'), 'A note in the file is null'],
    ['a file that cannot be read', { name: 'gone.md', text: () => Promise.reject(new Error('unreadable')) }, 'unreadable'],
  ])('%s', async (_name, bad, reason) => {
    await expect(importNoteFiles([good, bad])).rejects.toThrow(reason);
  });
});
