import { afterEach, describe, expect, it, vi } from 'vitest';
import { makeNote } from '../model/testNotes';
import type { Note } from '../model';
import { SYNC_STATE_KEY, loadKeptChanges, saveKeptChanges, withKeptNotes, type KeptChanges } from './keptChanges';

afterEach(() => {
  window.localStorage.clear();
  vi.restoreAllMocks();
});

const rendered = (id: string, markdown: string, updatedAt: number): Note =>
  makeNote(id, {
    markdown,
    html: `<p>${markdown}</p>`,
    updatedAt,
    versions: [{ id: `v-${id}`, markdown, html: `<p>${markdown}</p>`, createdAt: 0, label: 'Created', kind: 'created' }],
  });

describe('what a restart keeps of the changes not seen saved', () => {
  it('the changed notes with their bases (none for a new note) and the deletions, without the rendered HTML', () => {
    saveKeptChanges({ changed: [{ note: rendered('a', 'mine', 6), base: 5 }, { note: rendered('new', 'fresh', 7), base: null }], deleted: [['gone', 4]] });
    // The key is read by the next build too.
    const text = window.localStorage.getItem('quillo-notes-v2-sync')!;
    expect(text).not.toContain('<p>');
    // A long note's text is in the record once: the note takes it from its active version.
    expect(text.split('mine').length - 1).toBe(1);
    const kept = loadKeptChanges()!;
    expect(kept.changed.map(({ note, base }) => [note.id, note.markdown, note.versions[0].markdown, base])).toEqual([
      ['a', 'mine', 'mine', 5],
      ['new', 'fresh', 'fresh', null],
    ]);
    expect(kept.deleted).toEqual([['gone', 4]]);
  });

  it('nothing left to keep removes the older record', () => {
    saveKeptChanges({ changed: [{ note: rendered('a', 'mine', 6), base: 5 }], deleted: [] });
    saveKeptChanges({ changed: [], deleted: [] });
    expect(window.localStorage.getItem(SYNC_STATE_KEY)).toBeNull();
    expect(loadKeptChanges()).toBeUndefined();
  });

  it.each([
    ['only a deletion', { changed: [], deleted: [['gone', 4]] }],
    ['only a change', { changed: [{ note: makeNote('a'), base: 0 }], deleted: [] }],
  ] as [string, KeptChanges][])('%s is kept', (_name, changes) => {
    saveKeptChanges(changes);
    expect(loadKeptChanges()).toEqual({ changed: changes.changed.map(({ note, base }) => ({ note: expect.objectContaining({ id: note.id }), base })), deleted: changes.deleted });
  });

  describe('the same changes kept again (a save right after their hand-over)', () => {
    const note = rendered('a', 'mine', 6);
    const first: KeptChanges = { changed: [{ note, base: 5 }], deleted: [['gone', 4]] };
    it.each([
      ['the same notes, bases and deletions are not written again', { changed: [{ note, base: 5 }], deleted: [['gone', 4]] }, 1],
      ['a note changed since is written', { changed: [{ note: rendered('a', 'mine!', 7), base: 5 }], deleted: [['gone', 4]] }, 2],
      ['another base is written', { changed: [{ note, base: 6 }], deleted: [['gone', 4]] }, 2],
      ['another deletion is written', { changed: [{ note, base: 5 }], deleted: [['gone', 4], ['also', 3]] }, 2],
      ['a deletion at another time is written', { changed: [{ note, base: 5 }], deleted: [['gone', 5]] }, 2],
    ] as [string, KeptChanges, number][])('%s', (_name, again, writes) => {
      const setItem = vi.spyOn(Storage.prototype, 'setItem');
      saveKeptChanges(first);
      saveKeptChanges(again);
      expect(setItem.mock.calls.filter(([key]) => key === SYNC_STATE_KEY)).toHaveLength(writes);
      expect(loadKeptChanges()?.changed.map(({ note: kept, base }) => [kept.markdown, base])).toEqual(again.changed.map(({ note: sent, base }) => [sent.markdown, base]));
    });

    it.each([
      ['removed by the page', () => saveKeptChanges({ changed: [], deleted: [] })],
      ['gone from the storage', () => window.localStorage.removeItem(SYNC_STATE_KEY)],
    ])('a record %s is written again', (_name, remove) => {
      saveKeptChanges(first);
      remove();
      saveKeptChanges(first);
      expect(loadKeptChanges()?.deleted).toEqual([['gone', 4]]);
    });
  });

  it('a record that cannot be written takes the older one with it, so the older never stands for these changes', () => {
    saveKeptChanges({ changed: [{ note: rendered('a', 'old', 6), base: 5 }], deleted: [] });
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('full', 'QuotaExceededError');
    });
    saveKeptChanges({ changed: [{ note: rendered('a', 'newer', 7), base: 5 }], deleted: [] });
    expect(window.localStorage.getItem(SYNC_STATE_KEY)).toBeNull();
  });

  it('storage that cannot be read keeps nothing, and does not throw', () => {
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new DOMException('denied', 'SecurityError');
    });
    expect(loadKeptChanges()).toBeUndefined();
  });

  it.each([
    ['damaged text', '{"changed":['],
    ['a list', '[]'],
    ['null', 'null'],
    ['changes that are no list', '{"changed":{},"deleted":[]}'],
    ['deletions that are no list', '{"changed":[],"deleted":{}}'],
  ])('a record of %s keeps nothing and is removed', (_name, text) => {
    window.localStorage.setItem(SYNC_STATE_KEY, text);
    expect(loadKeptChanges()).toBeUndefined();
    expect(window.localStorage.getItem(SYNC_STATE_KEY)).toBeNull();
  });

  it('of a record partly damaged, the entries that can be saved again are kept', () => {
    const note = { id: 'a', markdown: 'mine', createdAt: 0, updatedAt: 6 };
    window.localStorage.setItem(
      SYNC_STATE_KEY,
      JSON.stringify({
        changed: [
          null,
          'a',
          [note, 5],
          { note: null, base: 5 },
          { note: { markdown: 'no id' }, base: 5 },
          { note: { ...note, id: 7 }, base: 5 },
          { note, base: '5' },
          { note },
          { note, base: 5 },
          { note: { ...note, id: 'b' }, base: null },
        ],
        deleted: [['gone', 4], ['no base'], [3, 4], 'gone', ['late', '4'], null, ['also', 9]],
      }),
    );
    const kept = loadKeptChanges()!;
    expect(kept.changed.map(({ note: keptNote, base }) => [keptNote.id, keptNote.markdown, base])).toEqual([
      ['a', 'mine', 5],
      ['b', 'mine', null],
    ]);
    expect(kept.deleted).toEqual([['gone', 4], ['also', 9]]);
    // Kept notes come back in normal form, with a version to edit.
    expect(kept.changed[0].note.activeVersionId).toBe('created-a');
  });
});

describe('the list a restarted page starts from', () => {
  const [a, b, c] = [makeNote('a', { markdown: 'mirror a' }), makeNote('b', { markdown: 'mirror b' }), makeNote('c', { markdown: 'mirror c' })];
  const mine = (id: string) => makeNote(id, { markdown: `kept ${id}` });
  it.each([
    ['nothing kept', [a, b], undefined, ['a:mirror a', 'b:mirror b']],
    ['an empty record', [a, b], { changed: [], deleted: [] }, ['a:mirror a', 'b:mirror b']],
    ['a kept note takes its copy\'s place', [a, b, c], { changed: [{ note: mine('b'), base: 0 }], deleted: [] }, ['a:mirror a', 'b:kept b', 'c:mirror c']],
    ['a kept note the mirror lacks comes first', [a, b], { changed: [{ note: mine('n'), base: null }], deleted: [] }, ['n:kept n', 'a:mirror a', 'b:mirror b']],
    ['a note kept as deleted is left out', [a, b, c], { changed: [], deleted: [['b', 0]] }, ['a:mirror a', 'c:mirror c']],
    ['a mirror holding a note twice shows the kept copy once', [a, b, a], { changed: [{ note: mine('a'), base: 0 }], deleted: [] }, ['a:kept a', 'b:mirror b', 'a:mirror a']],
  ] as [string, Note[], KeptChanges | undefined, string[]][])('%s', (_name, mirror, kept, shown) => {
    expect(withKeptNotes(mirror, kept).map((note) => `${note.id}:${note.markdown}`)).toEqual(shown);
  });
});
