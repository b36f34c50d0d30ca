import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge, removeFakeBridge, type FakeBridge } from '../../shared/testing/fakeBridge';
import { LOCAL_NOTES_KEY, mirrorText } from '../model/localMirror';
import { makeNote } from '../model/testNotes';
import type { Note } from '../model';
import { SYNC_STATE_KEY, loadKeptChanges, saveKeptChanges } from './keptChanges';
import { mirrorFingerprint } from '../model/localMirror';
import { NotesSync, SAVE_DELAY_MS } from './notesSync';

interface SaveCall {
  at: number;
  notes: Note[];
  base: { id: string; updatedAt: number }[];
  deleted: string[];
}

let bridge: FakeBridge;
let saves: SaveCall[];
let storeNotes: Note[];
let saveTakesMs: number;
const syncs: NotesSync[] = [];

function edited(note: Note, markdown: string, updatedAt: number): Note {
  return { ...note, markdown, updatedAt, versions: note.versions.map((version) => ({ ...version, markdown })) };
}

beforeEach(() => {
  vi.useFakeTimers();
  saves = [];
  storeNotes = [];
  saveTakesMs = 0;
  bridge = installFakeBridge();
  bridge.commands = {
    quillo_notes_revision: () => ({ revision: 'r1' }),
    quillo_notes_list: () => ({ notes: storeNotes, nextCursor: null, schemaVersion: 2 }),
    quillo_notes_save_all: async (args) => {
      saves.push({ at: Date.now(), ...(args as Omit<SaveCall, 'at'>) });
      if (saveTakesMs > 0) await new Promise((resolve) => setTimeout(resolve, saveTakesMs));
      return { revision: 'r1', before: 'r1', merged: [] };
    },
  };
});

afterEach(() => {
  for (const sync of syncs.splice(0)) sync.stop();
  removeFakeBridge();
  window.localStorage.clear();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

function startSync(initial: Note[], { mirror }: { mirror?: string | null } = {}): NotesSync {
  const sync = new NotesSync({ notesReplaced: () => {}, editorHasFocus: () => false }, initial, mirror);
  syncs.push(sync);
  sync.start();
  return sync;
}

const advance = (ms: number) => vi.advanceTimersByTimeAsync(ms);

describe('when the save goes', () => {
  it('a run of changes 100 ms apart is written once, 350 ms after the last', async () => {
    const a = makeNote('a');
    storeNotes = [a];
    const sync = startSync([a]);
    await advance(10);
    const start = Date.now();
    for (const [index, text] of ['x', 'xy', 'xyz'].entries()) {
      sync.commitLocalChange([edited(a, text, 10 + index)]);
      await advance(100);
    }
    await advance(1000);
    expect(saves.map((save) => [save.at - start, save.notes.map((note) => note.markdown)])).toEqual([[200 + SAVE_DELAY_MS, ['xyz']]]);
  });

  // Changes every 100 ms for 6 s: each is in a save that starts at the latest this long after
  // it (a second while saves are quick, two at most while they are slow).
  it.each([
    ['quick saves', 0, 600],
    ['slow saves', 1000, 2000],
  ])('changes that go on are written while they go on (%s)', async (_name, takes, bound) => {
    saveTakesMs = takes;
    const a = makeNote('a');
    storeNotes = [a];
    const sync = startSync([a]);
    await advance(10);
    const changes: number[] = [];
    for (let i = 1; i <= 60; i += 1) {
      changes.push(Date.now());
      sync.commitLocalChange([edited(a, `w${i}`, 100 + i)]);
      await advance(100);
    }
    await advance(3000);
    for (const at of changes) {
      const carrying = saves.find((save) => save.at >= at);
      expect(carrying && carrying.at - at, `the change at ${at}`).toBeLessThanOrEqual(bound);
    }
    expect(saves.at(-1)?.notes[0].markdown).toBe('w60');
  });

  it('a derived change rides with the waiting save instead of putting it off', async () => {
    const a = makeNote('a');
    storeNotes = [a];
    const sync = startSync([a]);
    await advance(10);
    const start = Date.now();
    const typed = edited(a, 'typed', 11);
    sync.commitLocalChange([typed]);
    await advance(300);
    sync.commitLocalChange([{ ...typed, html: '<p>typed</p>' }], true);
    await advance(1000);
    expect(saves.map((save) => save.at - start)).toEqual([SAVE_DELAY_MS]);
    expect(saves[0].notes[0].html).toBe('<p>typed</p>');
  });

  it('the editor\'s report starts the save, which pulls its Markdown when it goes', async () => {
    const a = makeNote('a');
    storeNotes = [a];
    let sync: NotesSync | undefined;
    const pulled: number[] = [];
    sync = new NotesSync(
      {
        notesReplaced: () => {},
        editorHasFocus: () => true,
        flushEdits: () => {
          pulled.push(Date.now());
          sync?.commitLocalChange([edited(a, 'pulled', 20)]);
        },
      },
      [a],
    );
    syncs.push(sync);
    sync.start();
    await advance(10);
    const start = Date.now();
    sync.noteTyped();
    await advance(1000);
    expect(saves.map((save) => [save.at - start, save.notes[0].markdown])).toEqual([[SAVE_DELAY_MS, 'pulled']]);
  });
});

describe('what a save carries', () => {
  it('the notes created or changed with their bases and the ids deleted; notes left alone stay out', async () => {
    const [a, b, c] = [makeNote('a', { updatedAt: 5 }), makeNote('b', { updatedAt: 6 }), makeNote('c', { updatedAt: 7 })];
    storeNotes = [a, b, c];
    const sync = startSync([a, b, c]);
    await advance(10);
    const fresh = makeNote('new', { updatedAt: 9 });
    sync.commitLocalChange([fresh, edited(a, 'changed', 8), b]);
    await advance(1000);
    expect(saves).toHaveLength(1);
    expect(saves[0].notes.map((note) => note.id)).toEqual(['new', 'a']);
    expect(saves[0].base).toEqual([{ id: 'a', updatedAt: 5 }, { id: 'c', updatedAt: 7 }]);
    expect(saves[0].deleted).toEqual(['c']);
  });

  it('a note edited while its save is on the way is sent again with the base the save gave it', async () => {
    saveTakesMs = 1000;
    const a = makeNote('a', { updatedAt: 5 });
    storeNotes = [a];
    const sync = startSync([a]);
    await advance(10);
    sync.commitLocalChange([edited(a, 'one', 6)]);
    await advance(SAVE_DELAY_MS + 100);
    expect(saves).toHaveLength(1);
    sync.commitLocalChange([edited(a, 'one two', 7)]);
    expect(sync.hasUnsavedChanges()).toBe(true);
    await advance(3000);
    expect(saves.map((save) => [save.notes[0].markdown, save.base])).toEqual([
      ['one', [{ id: 'a', updatedAt: 5 }]],
      ['one two', [{ id: 'a', updatedAt: 6 }]],
    ]);
    expect(sync.hasUnsavedChanges()).toBe(false);
  });
});

describe('changes kept across a page life', () => {
  // The last life changed note a from the store's copy at 5 to the mirror's at 6.
  const mirrorCopy = edited(makeNote('a', { updatedAt: 5 }), 'mine', 6);
  it.each([
    ['the store still holds the base', true, edited(mirrorCopy, 'base', 5)],
    ['the save landed', false, mirrorCopy],
    ['another writer built on the landed save', false, { ...mirrorCopy, updatedAt: 9, versions: [{ ...mirrorCopy.versions[0] }, { id: 'mcp', markdown: 'x', html: '', createdAt: 9, label: 'MCP update', kind: 'typed' }] }],
    ['another writer changed the base copy', true, edited(mirrorCopy, 'theirs', 9)],
  ])('%s: sent again = %s', async (_name, sent, storeCopy) => {
    const text = mirrorText([mirrorCopy]);
    window.localStorage.setItem(LOCAL_NOTES_KEY, text);
    saveKeptChanges(mirrorFingerprint(text), { changed: [['a', 5]], deleted: [] });
    storeNotes = [storeCopy as Note];
    startSync([mirrorCopy], { mirror: text });
    await advance(1000);
    expect(saves.map((save) => [save.notes.map((note) => note.markdown), save.base])).toEqual(sent ? [[['mine'], [{ id: 'a', updatedAt: 5 }]]] : []);
  });

  it('are dropped with any other mirror than the one they were kept with', () => {
    const text = mirrorText([mirrorCopy]);
    saveKeptChanges(mirrorFingerprint(text), { changed: [['a', 5]], deleted: [['gone', 3]] });
    expect(loadKeptChanges(text)).toEqual({ changed: [['a', 5]], deleted: [['gone', 3]] });
    expect(loadKeptChanges(mirrorText([edited(mirrorCopy, 'older', 5)]))).toBeUndefined();
    expect(window.localStorage.getItem(SYNC_STATE_KEY)).toBeNull();
  });

  it('a mirror that cannot be written keeps none, and no old mirror stays to mislead', async () => {
    const a = makeNote('a', { updatedAt: 5 });
    storeNotes = [a];
    window.localStorage.setItem(LOCAL_NOTES_KEY, mirrorText([a]));
    const sync = startSync([a]);
    await advance(10);
    const setItem = vi.spyOn(Storage.prototype, 'setItem').mockImplementation((key) => {
      if (key === LOCAL_NOTES_KEY) throw new DOMException('full', 'QuotaExceededError');
    });
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    saveTakesMs = 1000;
    sync.commitLocalChange([edited(a, 'mine', 6)]);
    await advance(SAVE_DELAY_MS + 100);
    expect(saves).toHaveLength(1);
    expect(setItem.mock.calls.map(([key]) => key)).not.toContain(SYNC_STATE_KEY);
    expect(window.localStorage.getItem(SYNC_STATE_KEY)).toBeNull();
    expect(window.localStorage.getItem(LOCAL_NOTES_KEY)).toBeNull();
  });
});
