import { afterEach, describe, expect, it, vi } from 'vitest';
import { LOCAL_NOTES_KEY, loadLocalNotes, saveLocalNotes } from './localMirror';
import { makeNote } from './testNotes';

afterEach(() => {
  window.localStorage.clear();
  vi.restoreAllMocks();
});

describe('local mirror', () => {
  it.each([
    ['missing', null],
    ['empty', ''],
    ['not JSON', '[{"id":'],
    ['not a list', '{"notes":[]}'],
  ])('reads an empty list when the entry is %s', (_name, stored) => {
    if (stored !== null) window.localStorage.setItem(LOCAL_NOTES_KEY, stored);
    expect(loadLocalNotes()).toEqual([]);
  });

  it('writes compact JSON without the rendered HTML under its key and reads it back in normal form', () => {
    const markdown = '**x**';
    const version = { id: 'v-a', markdown, html: '<p><strong>x</strong></p>', createdAt: 0, label: 'Created', kind: 'created' };
    const notes = [makeNote('a', { markdown, html: version.html, versions: [version], folder: 'F' }), makeNote('b', { parentId: 'a' })];
    saveLocalNotes(notes);
    const stored = window.localStorage.getItem('quillo-notes-v2')!;
    expect(stored).not.toContain('html');
    expect(JSON.parse(stored)[0]).toEqual({ id: 'a', markdown, createdAt: 0, updatedAt: 0, versions: [{ id: 'v-a', markdown, createdAt: 0, label: 'Created', kind: 'created' }], activeVersionId: 'v-a', folder: 'F' });
    const loaded = loadLocalNotes();
    expect(loaded.map((note) => [note.id, note.parentId, note.folder])).toEqual([['a', undefined, 'F'], ['b', 'a', undefined]]);
    // The window makes the copy again when it writes the note.
    expect(loaded[0].html).toBe('');
    expect(loaded[0].versions[0].html).toBe('');
  });

  it('writes each list as it stands: a changed note anew, the others, an empty list', () => {
    const withText = (note: ReturnType<typeof makeNote>, markdown: string, updatedAt = 0) => ({
      ...note,
      markdown,
      updatedAt,
      versions: note.versions.map((version) => ({ ...version, markdown })),
    });
    const a = withText(makeNote('a'), 'first');
    const b = withText(makeNote('b'), 'kept');
    saveLocalNotes([a, b]);
    saveLocalNotes([withText(a, 'second', 5), b, makeNote('c')]);
    expect(loadLocalNotes().map((note) => [note.id, note.markdown, note.updatedAt])).toEqual([['a', 'second', 5], ['b', 'kept', 0], ['c', '', 0]]);
    saveLocalNotes([]);
    expect(window.localStorage.getItem(LOCAL_NOTES_KEY)).toBe('[]');
  });

  it('still reads a mirror written with the HTML', () => {
    const version = { id: 'v-a', markdown: 'hi', html: '<p>hi</p>', createdAt: 0, label: 'Created', kind: 'created' };
    window.localStorage.setItem(LOCAL_NOTES_KEY, JSON.stringify([makeNote('a', { markdown: 'hi', html: '<p>hi</p>', versions: [version] })]));
    expect(loadLocalNotes()[0]).toMatchObject({ id: 'a', markdown: 'hi', html: '<p>hi</p>' });
  });

  it('normalises and repairs what it reads, skipping elements that are not notes', () => {
    window.localStorage.setItem(LOCAL_NOTES_KEY, JSON.stringify([null, 3, { id: 'a', parentId: 'a', markdown: 'hi', createdAt: 1, updatedAt: 1 }]));
    const [note, ...rest] = loadLocalNotes();
    expect(rest).toEqual([]);
    expect(note).toMatchObject({ id: 'a', markdown: 'hi', html: '', activeVersionId: 'created-a' });
    expect('parentId' in note).toBe(false);
  });

  it('ignores a failed write', () => {
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('full', 'QuotaExceededError');
    });
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    expect(() => saveLocalNotes([makeNote('a')])).not.toThrow();
    expect(() => saveLocalNotes([makeNote('b')])).not.toThrow();
    expect(warn).toHaveBeenCalledTimes(1);
    expect(warn.mock.calls[0][0]).toBe('Failed to write the local copy of Quillo notes:');
  });
});

// The module remembers a failed write for its whole life: each case starts a fresh one.
describe('a mirror that cannot follow the list', () => {
  const freshMirror = async () => {
    vi.resetModules();
    return import('./localMirror');
  };
  const withText = (id: string, chars: number) => {
    const note = makeNote(id, { markdown: 'x'.repeat(chars) });
    return { ...note, versions: [{ ...note.versions[0], markdown: note.markdown }] };
  };

  it('goes when a write fails, so a start never shows the older list', async () => {
    const mirror = await freshMirror();
    mirror.saveLocalNotes([makeNote('old')]);
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('full', 'QuotaExceededError');
    });
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    expect(mirror.saveLocalNotes([makeNote('old'), makeNote('new')])).toBe(false);
    expect(window.localStorage.getItem(LOCAL_NOTES_KEY)).toBeNull();
    expect(mirror.loadLocalNotes()).toEqual([]);
    // A smaller list is tried and fails too: the console was told once.
    expect(mirror.saveLocalNotes([makeNote('new')])).toBe(false);
    expect(console.warn).toHaveBeenCalledTimes(1);
  });

  it('after a failed write, a list as large is not tried again; a smaller one is, and once it is written a larger one is tried again', async () => {
    const mirror = await freshMirror();
    const realSetItem = Storage.prototype.setItem;
    let full = true;
    const setItem = vi.spyOn(Storage.prototype, 'setItem').mockImplementation(function (this: Storage, key: string, value: string) {
      if (full) throw new DOMException('full', 'QuotaExceededError');
      realSetItem.call(this, key, value);
    });
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    expect(mirror.saveLocalNotes([withText('a', 5000)])).toBe(false);
    expect(setItem).toHaveBeenCalledTimes(1);
    full = false;
    expect(mirror.saveLocalNotes([withText('a', 5000)])).toBe(false);
    expect(mirror.saveLocalNotes([withText('a', 6000)])).toBe(false);
    expect(setItem).toHaveBeenCalledTimes(1);
    expect(mirror.saveLocalNotes([withText('a', 4999)])).toBe(true);
    expect(mirror.saveLocalNotes([withText('a', 6000)])).toBe(true);
    expect(setItem).toHaveBeenCalledTimes(3);
    expect(mirror.loadLocalNotes()[0].markdown).toHaveLength(6000);
  });

  it('is not tried for a list past what any web storage holds, and the older one goes', async () => {
    const mirror = await freshMirror();
    mirror.saveLocalNotes([makeNote('old')]);
    const setItem = vi.spyOn(Storage.prototype, 'setItem');
    // The versions' text counts too: this note holds its text twice.
    expect(mirror.saveLocalNotes([withText('a', mirror.MIRROR_LIMIT_CHARS / 2)])).toBe(false);
    expect(setItem).not.toHaveBeenCalled();
    expect(window.localStorage.getItem(LOCAL_NOTES_KEY)).toBeNull();
  });

  it('storage that cannot be read gives an empty list', async () => {
    const mirror = await freshMirror();
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new DOMException('denied', 'SecurityError');
    });
    expect(mirror.readMirrorText()).toBeNull();
    expect(mirror.loadLocalNotes()).toEqual([]);
  });
});
