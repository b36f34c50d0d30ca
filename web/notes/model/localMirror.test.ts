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

  it('writes compact JSON under its key and reads it back in normal form', () => {
    const notes = [makeNote('a', { markdown: 'x', folder: 'F' }), makeNote('b', { parentId: 'a' })];
    saveLocalNotes(notes);
    expect(window.localStorage.getItem('quillo-notes-v2')).toBe(JSON.stringify(notes));
    const loaded = loadLocalNotes();
    expect(loaded.map((note) => [note.id, note.parentId, note.folder])).toEqual([['a', undefined, 'F'], ['b', 'a', undefined]]);
    expect(loaded[0].markdown).toBe('');
  });

  it('normalises and repairs what it reads, skipping elements that are not notes', () => {
    window.localStorage.setItem(LOCAL_NOTES_KEY, JSON.stringify([null, 3, { id: 'a', parentId: 'a', markdown: 'hi', createdAt: 1, updatedAt: 1 }]));
    const [note, ...rest] = loadLocalNotes();
    expect(rest).toEqual([]);
    expect(note).toMatchObject({ id: 'a', markdown: 'hi', html: '<p>hi</p>', activeVersionId: 'created-a' });
    expect('parentId' in note).toBe(false);
  });

  it('ignores a failed write', () => {
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('full', 'QuotaExceededError');
    });
    expect(() => saveLocalNotes([makeNote('a')])).not.toThrow();
  });
});
