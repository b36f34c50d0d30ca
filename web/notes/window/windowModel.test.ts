import { describe, expect, it, vi } from 'vitest';
import { createDeferredHtml } from '../model/htmlRenderer';
import { makeNote } from '../model/testNotes';
import type { NoteTreeRow } from '../model';
import {
  storeProblemLines,
  deleteNoteFromList,
  importedStatus,
  insertIntoTextField,
  isEmptyNote,
  moveTarget,
  revealedBranches,
  scrollTopShowingRow,
  visibleRowRange,
  windowShortcut,
  withActiveMarkdown,
  withNewVersion,
  withRenderedHtml,
  withVersionSwitched,
} from './windowModel';

const rows = (...ids: string[]): NoteTreeRow[] => ids.map((id) => ({ note: makeNote(id), depth: 0, hasChildren: false, isExpanded: false }));

describe('notes window rules', () => {
  it.each([
    ['a blank note', makeNote('a', { title: '  ', markdown: ' \n' }), true],
    ['a titled note', makeNote('a', { title: 'T' }), false],
    ['a note whose older version has text', makeNote('a', { versions: [{ id: 'v', markdown: 'x', html: '', createdAt: 0, label: 'Created', kind: 'created' }] }), false],
  ])('isEmptyNote: %s', (_name, note, empty) => {
    expect(isEmptyNote(note)).toBe(empty);
  });

  it.each([
    ['down from the middle', ['a', 'b', 'c'], 'b', 1, 'c'],
    ['down at the end stays', ['a', 'b'], 'b', 1, null],
    ['down with no active row takes the first', ['a', 'b'], 'x', 1, 'a'],
    ['up with no active row takes the last', ['a', 'b'], null, -1, 'b'],
    ['no rows', [], 'a', 1, null],
  ] as const)('moveTarget: %s', (_name, ids, active, step, target) => {
    expect(moveTarget(rows(...ids), active, step)).toBe(target);
  });

  it('deleting moves direct children to the parent and picks the next active note', () => {
    const notes = [makeNote('p'), makeNote('d', { parentId: 'p' }), makeNote('c1', { parentId: 'd' }), makeNote('g', { parentId: 'c1' })];
    const { notes: left, nextActive } = deleteNoteFromList(notes, 'd');
    expect(left.map((note) => [note.id, note.parentId])).toEqual([['p', undefined], ['c1', 'p'], ['g', 'c1']]);
    expect(nextActive).toBe('c1');
    expect(deleteNoteFromList([makeNote('p'), makeNote('d', { parentId: 'p' })], 'd').nextActive).toBe('p');
    expect(deleteNoteFromList([makeNote('d'), makeNote('x')], 'd').nextActive).toBe('x');
  });

  it('revealing keeps the same set when nothing on the way was closed', () => {
    const notes = [makeNote('p'), makeNote('c', { parentId: 'p' })];
    const closed = new Set(['other']);
    expect(revealedBranches(closed, notes, 'c')).toBe(closed);
    expect([...revealedBranches(new Set(['p', 'other']), notes, 'c')]).toEqual(['other']);
  });

  it.each([
    [{ ctrlKey: true, altKey: false, shiftKey: false, metaKey: false, key: 'N' }, 'new'],
    [{ ctrlKey: true, altKey: false, shiftKey: false, metaKey: false, key: 'ArrowUp' }, 'up'],
    [{ ctrlKey: true, altKey: false, shiftKey: true, metaKey: false, key: 'n' }, null],
    [{ ctrlKey: true, altKey: true, shiftKey: false, metaKey: false, key: 'ArrowDown' }, null],
    [{ ctrlKey: false, altKey: false, shiftKey: false, metaKey: false, key: 'n' }, null],
  ])('windowShortcut %o', (event, shortcut) => {
    expect(windowShortcut(event)).toBe(shortcut);
  });

  it.each([
    ['after text with the caret at the end', 'make it', [7, 7], 'make it shorter', ' shorter'],
    ['into an empty input', '', [0, 0], 'shorter', 'shorter'],
    ['over a selection', 'make it long', [8, 12], 'make it shorter', 'shorter'],
  ] as const)('dictation into a text field %s', (_name, value, [start, end], expected, data) => {
    const input = document.createElement('input');
    input.value = value;
    document.body.append(input);
    input.setSelectionRange(start, end);
    const seen: [string, string | null][] = [];
    input.addEventListener('input', (event) => seen.push([(event as InputEvent).inputType, (event as InputEvent).data]));
    insertIntoTextField(input, 'shorter');
    expect(input.value).toBe(expected);
    expect(input.selectionStart).toBe(start + data.length);
    expect(seen).toEqual([['insertText', data]]);
    input.remove();
  });

  it('counts imported notes', () => {
    expect([importedStatus(1), importedStatus(2)]).toEqual(['Imported 1 note', 'Imported 2 notes']);
  });
});

describe('versions of the active note', () => {
  const versioned = () => [
    makeNote('n', {
      markdown: 'new',
      title: 'New title',
      updatedAt: 50,
      activeVersionId: 'v2',
      versions: [
        { id: 'v2', markdown: 'new', html: '<p>new</p>', title: 'New title', createdAt: 20, label: 'Typed edits', kind: 'typed' },
        { id: 'v1', markdown: 'old', html: '<p>old</p>', createdAt: 10, label: 'Created', kind: 'created' },
      ],
    }),
    makeNote('other'),
  ];

  it('switching takes the version\'s text and title, leaves updatedAt, and ignores an unknown id', () => {
    const [switched] = withVersionSwitched(versioned(), 'n', 'v1');
    expect(switched).toMatchObject({ markdown: 'old', html: '<p>old</p>', activeVersionId: 'v1', updatedAt: 50 });
    expect('title' in switched).toBe(false);
    const notes = versioned();
    expect(withVersionSwitched(notes, 'n', 'missing')[0]).toBe(notes[0]);
  });

  it.each(['typed', 'transform'] as const)('a new %s version goes first, becomes active and keeps the one before', (kind) => {
    const [note, other] = withNewVersion(versioned(), 'n', '# Result', kind, 99);
    expect(note.versions.map((version) => version.id).slice(1)).toEqual(['v2', 'v1']);
    expect(note.versions[0]).toMatchObject({ markdown: '# Result', title: 'New title', createdAt: 99, kind, label: kind === 'typed' ? 'Typed edits' : 'Transform' });
    // its HTML copy comes when the window renders it
    expect(note.versions[0].html).toBe('');
    expect(note).toMatchObject({ markdown: '# Result', activeVersionId: note.versions[0].id, updatedAt: 99 });
    expect(note.versions[1].markdown).toBe('new');
    expect(other).toEqual(makeNote('other'));
  });

  it('a typed change goes in place into the version it was typed into', () => {
    const [active] = withActiveMarkdown(versioned(), 'n', 'typed', 70);
    expect(active.versions.map((version) => version.markdown)).toEqual(['typed', 'old']);
    expect(active).toMatchObject({ markdown: 'typed', updatedAt: 70 });
    expect(active.versions[0].title).toBe('New title');
    const [older] = withActiveMarkdown(versioned(), 'n', 'late', 70, 'v1');
    expect(older.versions.map((version) => version.markdown)).toEqual(['new', 'late']);
    expect(older.markdown).toBe('new');
  });
});

describe('HTML rendered later', () => {
  const typed = () => withActiveMarkdown([makeNote('n', { html: '<p>old</p>' })], 'n', '**new**', 5, undefined);

  it('an edit keeps the old rendering until the new one comes, which only its own Markdown takes', () => {
    const [note] = typed();
    expect([note.markdown, note.html, note.versions[0].html]).toEqual(['**new**', '', '']);
    const list = typed();
    expect(withRenderedHtml(list, 'n', 'v-n', 'stale', '<p>stale</p>')).toBe(list);
    const [rendered] = withRenderedHtml(list, 'n', 'v-n', '**new**', '<p><strong>new</strong></p>');
    expect([rendered.html, rendered.versions[0].html]).toEqual(['<p><strong>new</strong></p>', '<p><strong>new</strong></p>']);
  });

  it('renders each version\'s newest Markdown, one at a time', async () => {
    const started: string[] = [];
    const finish: (() => void)[] = [];
    const renderer = {
      render: (markdown: string) =>
        new Promise<string>((resolve) => {
          started.push(markdown);
          finish.push(() => resolve(`<p>${markdown}</p>`));
        }),
    };
    const done: string[] = [];
    const request = createDeferredHtml(renderer, (_note, _version, _markdown, html) => done.push(html));
    request('n', 'v', 'a');
    request('n', 'v', 'b');
    request('n', 'v', 'c');
    request('m', 'v', 'x');
    expect(started).toEqual(['a', 'x']);
    finish.shift()!();
    await vi.waitFor(() => expect(started).toEqual(['a', 'x', 'c']));
    finish.shift()!();
    finish.shift()!();
    await vi.waitFor(() => expect(done).toEqual(['<p>a</p>', '<p>x</p>', '<p>c</p>']));
  });

  it('renders a version once its requests have paused', async () => {
    vi.useFakeTimers();
    try {
      const started: string[] = [];
      const request = createDeferredHtml({ render: async (markdown: string) => (started.push(markdown), `<p>${markdown}</p>`) }, () => {}, 2000);
      request('n', 'v', 'a');
      vi.advanceTimersByTime(1500);
      request('n', 'v', 'ab');
      vi.advanceTimersByTime(1500);
      expect(started).toEqual([]);
      vi.advanceTimersByTime(500);
      expect(started).toEqual(['ab']);
    } finally {
      vi.useRealTimers();
    }
  });
});

describe('the notice of a notes file that cannot be read', () => {
  it.each([
    ['a damaged text: the file and the place of the fault', { file: '/d/notes.json', reason: 'key must be a string', line: 3, column: 4 }, '/d/notes.json, line 3, column 4: key must be a string'],
    ['a reason that names the file already', { file: '/d/notes.json', reason: 'Cannot use /d/notes.json: it is a FIFO, not a regular file' }, 'Cannot use /d/notes.json: it is a FIFO, not a regular file'],
    ['no file known', { reason: 'Unable to resolve user data directory' }, 'notes.json: Unable to resolve user data directory'],
  ])('%s', (_name, problem, place) => {
    expect(storeProblemLines(problem)).toEqual([
      'Quillo Notes cannot read its notes file',
      place,
      'Nothing is written over it until it can be read. Notes you write meanwhile are kept here and saved once it can be.',
    ]);
  });
});

describe('the rows the sidebar draws', () => {
  // 44 px rows, a 440 px view (ten rows), two rows beyond each edge.
  it.each([
    ['the top of a long list', 3300, 0, { first: 0, end: 12 }],
    ['scrolled by a row and a half', 3300, 66, { first: 0, end: 14 }],
    ['deep in the list', 3300, 44 * 1000, { first: 998, end: 1012 }],
    ['the bottom of the list', 3300, 44 * 3290, { first: 3288, end: 3300 }],
    ['scrolled past the end (a list that just shrank)', 5, 44 * 100, { first: 5, end: 5 }],
    ['a list shorter than the view', 3, 0, { first: 0, end: 3 }],
    ['an empty list', 0, 0, { first: 0, end: 0 }],
    ['a negative scroll (elastic scrolling)', 3300, -30, { first: 0, end: 12 }],
  ])('%s', (_case, count, scrollTop, range) => {
    expect(visibleRowRange(count, scrollTop, 440, 44, 2)).toEqual(range);
  });

  it('draws no rows before it knows a row height', () => {
    expect(visibleRowRange(10, 0, 440, 0, 2)).toEqual({ first: 0, end: 0 });
  });

  it.each([
    ['a row in view stays put', 5, 0, 0],
    ['a row above the view comes to its top', 3, 440, 132],
    ['a row below the view comes to its bottom', 20, 0, 20 * 44 + 44 - 440],
    ['the row just past the bottom edge', 10, 0, 44],
  ])('%s', (_case, index, scrollTop, expected) => {
    expect(scrollTopShowingRow(index, scrollTop, 440, 44)).toBe(expected);
  });
});
