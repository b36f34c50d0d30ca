import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge, removeFakeBridge, type FakeBridge } from '../../shared/testing/fakeBridge';
import { LOCAL_NOTES_KEY, mirrorText } from '../model/localMirror';
import { makeNote } from '../model/testNotes';
import type { Note } from '../model';
import { SYNC_STATE_KEY, loadKeptChanges, saveKeptChanges } from './keptChanges';
import { HAND_OVER_DELAY_MS, LIST_PAGE_LIMIT, MIRROR_AT_LATEST_MS, MIRROR_DELAY_MS, NotesSync, POLL_INTERVAL_MS, RETRY_DELAY_MS, SAVE_DELAY_MS, loadStartingNotes, type NotesSyncHost } from './notesSync';
import type { SaveProblem } from './saveProblem';

interface SaveCall {
  at: number;
  notes: Note[];
  base: { id: string; updatedAt: number }[];
  deleted: string[];
}

let bridge: FakeBridge;
let saves: SaveCall[];
let handOvers: SaveCall[];
// The answers of the next saves; a save past them writes.
let saveAnswers: unknown[];
let storeNotes: Note[];
let saveTakesMs: number;
const syncs: NotesSync[] = [];

function edited(note: Note, markdown: string, updatedAt: number): Note {
  return { ...note, markdown, updatedAt, versions: note.versions.map((version) => ({ ...version, markdown })) };
}

beforeEach(() => {
  vi.useFakeTimers();
  saves = [];
  handOvers = [];
  saveAnswers = [];
  storeNotes = [];
  saveTakesMs = 0;
  bridge = installFakeBridge();
  bridge.commands = {
    quillo_notes_revision: () => ({ revision: 'r1' }),
    quillo_notes_list: () => ({ notes: storeNotes, nextCursor: null, schemaVersion: 2 }),
    quillo_notes_save_all: async (args) => {
      saves.push({ at: Date.now(), ...(args as Omit<SaveCall, 'at'>) });
      if (saveTakesMs > 0) await new Promise((resolve) => setTimeout(resolve, saveTakesMs));
      return saveAnswers.shift() ?? { revision: 'r1', before: 'r1', merged: [] };
    },
    quillo_notes_keep: (args) => {
      handOvers.push({ at: Date.now(), ...(args as Omit<SaveCall, 'at'>) });
      return null;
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

function startSync(initial: Note[], kept?: Parameters<typeof saveKeptChanges>[0], host: Partial<NotesSyncHost> = {}): NotesSync {
  const sync = new NotesSync({ notesReplaced: () => {}, editorHasFocus: () => false, ...host }, initial, kept);
  syncs.push(sync);
  sync.start();
  return sync;
}

const advance = (ms: number) => vi.advanceTimersByTimeAsync(ms);

// The next `count` saves fail as commands, after saveTakesMs (recorded like the others).
// The store's list as the bridge answers it, counting its reads.
function countListReads(): { reads: number } {
  const counter = { reads: 0 };
  bridge.commands.quillo_notes_list = () => {
    counter.reads += 1;
    return { notes: storeNotes, nextCursor: null, schemaVersion: 2 };
  };
  return counter;
}

// The store's list as it is when asked, answered once the returned call lets it go.
function holdListAnswer(): () => void {
  let release: () => void = () => {};
  bridge.commands.quillo_notes_list = async () => {
    const notes = storeNotes;
    await new Promise<void>((resolve) => {
      release = resolve;
    });
    return { notes, nextCursor: null, schemaVersion: 2 };
  };
  return () => release();
}

function refuseSaves(count: number): void {
  const save = bridge.commands.quillo_notes_save_all;
  bridge.commands.quillo_notes_save_all = async (args) => {
    if (count-- <= 0) return save(args);
    saves.push({ at: Date.now(), ...(args as Omit<SaveCall, 'at'>) });
    if (saveTakesMs > 0) await new Promise((resolve) => setTimeout(resolve, saveTakesMs));
    throw new Error('the program is busy');
  };
}

describe('when the save goes', () => {
  it.each([
    ['changes to the list', ['list', 'list', 'list']],
    ['typing the editor reports', ['typed', 'typed', 'typed']],
    ['changes to the list after typing the editor reported', ['typed', 'list', 'list']],
  ])('a run of changes 100 ms apart is written once, 350 ms after the last (%s)', async (_name, kinds) => {
    const a = makeNote('a');
    storeNotes = [a];
    // The editor holds its Markdown until the hand-over or the save asks for it.
    let typed = a;
    const sync = startSync([a], undefined, {
      flushEdits: () => {
        if (sync.currentNotes()[0] !== typed) sync.commitLocalChange([typed]);
      },
    });
    await advance(10);
    const start = Date.now();
    for (const [index, text] of ['x', 'xy', 'xyz'].entries()) {
      typed = edited(a, text, 10 + index);
      if (kinds[index] === 'typed') sync.noteTyped();
      else sync.commitLocalChange([typed]);
      await advance(100);
    }
    await advance(1000);
    expect(saves.map((save) => [save.at - start, save.notes.map((note) => note.markdown)])).toEqual([[200 + SAVE_DELAY_MS, ['xyz']]]);
  });

  // Changes every 100 ms for 6 s: each is in a save that starts at the latest this long after
  // it (a second while saves are quick, two at most while they are slow).
  it.each([
    ['quick saves', 0, 600, false],
    ['slow saves', 1000, 2000, false],
    ['quick saves, typing the editor reports', 0, 600, true],
  ])('changes that go on are written while they go on (%s)', async (_name, takes, bound, reported) => {
    saveTakesMs = takes;
    const a = makeNote('a');
    storeNotes = [a];
    // The editor holds its Markdown until the hand-over or the save asks for it.
    let typed = a;
    const sync = startSync([a], undefined, {
      flushEdits: () => {
        if (sync.currentNotes()[0] !== typed) sync.commitLocalChange([typed]);
      },
    });
    await advance(10);
    const changes: number[] = [];
    for (let i = 1; i <= 60; i += 1) {
      changes.push(Date.now());
      typed = edited(a, `w${i}`, 100 + i);
      if (reported) sync.noteTyped();
      else sync.commitLocalChange([typed]);
      await advance(100);
    }
    await advance(3000);
    for (const at of changes) {
      const carrying = saves.find((save) => save.at >= at);
      expect(carrying && carrying.at - at, `the change at ${at}`).toBeLessThanOrEqual(bound);
    }
    expect(saves.at(-1)?.notes[0].markdown).toBe('w60');
  });

  it('while saves take 300 ms, changes that go on are saved four times that apart, not as soon as quick saves are', async () => {
    saveTakesMs = 300;
    const a = makeNote('a');
    storeNotes = [a];
    const sync = startSync([a]);
    await advance(10);
    for (let i = 1; i <= 60; i += 1) {
      sync.commitLocalChange([edited(a, `w${i}`, 100 + i)]);
      await advance(100);
    }
    // Each save waits on the changes four times as long as the last one took.
    expect(saves.slice(1).map((save, index) => save.at - saves[index].at)).toEqual([1200, 1200, 1200, 1200]);
  });

  // A derived change (the HTML rendered for a version) 300 ms or 1 s after the change it follows.
  it.each([
    ['rides with the waiting save instead of putting it off', 300, [[SAVE_DELAY_MS, '<p>typed</p>']]],
    ['made when no save waits is saved on its own, after the delay', 1000, [[SAVE_DELAY_MS, ''], [1000 + SAVE_DELAY_MS, '<p>typed</p>']]],
  ])('a derived change %s', async (_name, after, sent) => {
    const a = makeNote('a');
    storeNotes = [a];
    const sync = startSync([a]);
    await advance(10);
    const start = Date.now();
    const typed = edited(a, 'typed', 11);
    sync.commitLocalChange([typed]);
    await advance(after);
    sync.commitLocalChange([{ ...typed, html: '<p>typed</p>' }], true);
    await advance(1000);
    expect(saves.map((save) => [save.at - start, save.notes[0].html])).toEqual(sent);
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
    // The Markdown the hand-over pulled goes over once.
    expect(handOvers.map((call) => [call.at - start, call.notes[0].markdown])).toEqual([[HAND_OVER_DELAY_MS, 'pulled']]);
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

describe('the mirror', () => {
  it('follows a run of changes once, after it has paused, not with each save', async () => {
    const a = makeNote('a');
    storeNotes = [a];
    const sync = startSync([a]);
    await advance(10);
    const setItem = vi.spyOn(Storage.prototype, 'setItem');
    for (let i = 1; i <= 30; i += 1) {
      sync.commitLocalChange([edited(a, `w${i}`, 10 + i)]);
      await advance(100);
    }
    expect(saves.length).toBeGreaterThan(2);
    expect(setItem.mock.calls.filter(([key]) => key === LOCAL_NOTES_KEY)).toHaveLength(0);
    await advance(MIRROR_DELAY_MS);
    const written = setItem.mock.calls.filter(([key]) => key === LOCAL_NOTES_KEY);
    expect(written).toHaveLength(1);
    expect(JSON.parse(written[0][1])[0].markdown).toBe('w30');
  });

  it('changes that go on past 15 s are mirrored then, and a later change waits its own 2 s', async () => {
    const a = makeNote('a');
    storeNotes = [a];
    const sync = startSync([a]);
    await advance(10);
    const start = Date.now();
    const mirrored: [number, string][] = [];
    const realSetItem = Storage.prototype.setItem;
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(function (this: Storage, key: string, value: string) {
      if (key === LOCAL_NOTES_KEY) mirrored.push([Date.now() - start, JSON.parse(value)[0].markdown]);
      realSetItem.call(this, key, value);
    });
    for (let i = 0; i < 20; i += 1) {
      sync.commitLocalChange([edited(a, `at ${i} s`, 10 + i)]);
      await advance(1000);
    }
    await advance(MIRROR_DELAY_MS);
    sync.commitLocalChange([edited(a, 'later', 40)]);
    await advance(MIRROR_DELAY_MS + 10);
    expect(mirrored).toEqual([
      [MIRROR_AT_LATEST_MS, 'at 14 s'],
      [19_000 + MIRROR_DELAY_MS, 'at 19 s'],
      [22_000 + MIRROR_DELAY_MS, 'later'],
    ]);
  });

  it('is written when the page goes', async () => {
    const a = makeNote('a');
    storeNotes = [a];
    const sync = startSync([a]);
    await advance(10);
    sync.commitLocalChange([edited(a, 'last words', 11)]);
    sync.stop();
    expect(JSON.parse(window.localStorage.getItem(LOCAL_NOTES_KEY)!)[0].markdown).toBe('last words');
  });
});

describe('changes kept across a page life', () => {
  // The last life changed note a from the store's copy at 5 to its own at 6.
  const keptCopy = edited(makeNote('a', { updatedAt: 5 }), 'mine', 6);
  it.each([
    ['the store still holds the base', true, edited(keptCopy, 'base', 5)],
    ['the save landed', false, keptCopy],
    ['another writer built on the landed save', false, { ...keptCopy, updatedAt: 9, versions: [{ ...keptCopy.versions[0] }, { id: 'mcp', markdown: 'x', html: '', createdAt: 9, label: 'MCP update', kind: 'typed' }] }],
    ['another writer changed the base copy', true, edited(keptCopy, 'theirs', 9)],
    ['the store\'s copy carries the kept change\'s time', false, edited(keptCopy, 'as the store wrote it', 6)],
    ['another writer\'s copy holds the kept text under another title', true, { ...edited(keptCopy, 'mine', 9), versions: [{ ...keptCopy.versions[0], title: 'Theirs' }] }],
    ['another writer\'s copy holds the kept text in a version of its own', true, { ...edited(keptCopy, 'mine', 9), versions: [{ ...keptCopy.versions[0], id: 'theirs' }] }],
  ])('%s: sent again = %s', async (_name, sent, storeCopy) => {
    // The mirror is older than the kept change, or was never written.
    window.localStorage.setItem(LOCAL_NOTES_KEY, mirrorText([makeNote('a', { updatedAt: 5 })]));
    saveKeptChanges({ changed: [{ note: keptCopy, base: 5 }], deleted: [] });
    storeNotes = [storeCopy as Note];
    const { notes, kept } = loadStartingNotes();
    expect(notes.map((note) => note.markdown)).toEqual(['mine']);
    startSync(notes, kept);
    await advance(1000);
    expect(saves.map((save) => [save.notes.map((note) => note.markdown), save.base])).toEqual(sent ? [[['mine'], [{ id: 'a', updatedAt: 5 }]]] : []);
  });

  // The last life added a version to note a and made it the active one.
  const created = makeNote('a', { updatedAt: 5 });
  const added = { id: 'v-mine', markdown: 'mine', html: '', createdAt: 6, label: 'Rewritten', kind: 'transform' as const };
  const withAdded = { ...created, markdown: 'mine', updatedAt: 6, versions: [...created.versions, added], activeVersionId: 'v-mine' };
  it.each([
    ['another writer changed the note, whose copy lacks the added version', true, { ...created, title: 'Theirs', updatedAt: 9 }],
    ['another writer built on the copy that holds it', false, { ...withAdded, updatedAt: 9, versions: [...withAdded.versions, { ...added, id: 'mcp', label: 'MCP update' }] }],
  ])('a kept change that added a version: %s: sent again = %s', async (_name, sent, storeCopy) => {
    saveKeptChanges({ changed: [{ note: withAdded, base: 5 }], deleted: [] });
    storeNotes = [storeCopy as Note];
    const { notes, kept } = loadStartingNotes();
    startSync(notes, kept);
    await advance(1000);
    expect(saves.map((save) => [save.notes.map((note) => note.activeVersionId), save.base])).toEqual(sent ? [[['v-mine'], [{ id: 'a', updatedAt: 5 }]]] : []);
  });

  it('a kill between a save and its answer leaves the sent changes kept, whatever the mirror', async () => {
    saveTakesMs = 5000;
    const [a, b, c] = [makeNote('a', { updatedAt: 5 }), makeNote('b', { updatedAt: 5 }), makeNote('c', { updatedAt: 5 })];
    storeNotes = [a, b, c];
    const realSetItem = Storage.prototype.setItem;
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(function (this: Storage, key: string, value: string) {
      if (key === LOCAL_NOTES_KEY) throw new DOMException('full', 'QuotaExceededError');
      realSetItem.call(this, key, value);
    });
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const sync = startSync([a, b, c]);
    await advance(10);
    sync.commitLocalChange([edited(a, 'mine', 6), b]);
    await advance(SAVE_DELAY_MS + 100);
    expect(saves).toHaveLength(1);
    await advance(MIRROR_DELAY_MS);
    expect(window.localStorage.getItem(LOCAL_NOTES_KEY)).toBeNull();
    expect(loadKeptChanges()).toMatchObject({ changed: [{ note: { id: 'a', markdown: 'mine' }, base: 5 }], deleted: [['c', 5]] });
    // Once the store has them, nothing is kept.
    await advance(5000);
    expect(loadKeptChanges()).toBeUndefined();
    expect(window.localStorage.getItem(SYNC_STATE_KEY)).toBeNull();
  });

  it('a kill after a hand-over that followed a save keeps the handed-over copy, which the next life finds in the store and leaves there', async () => {
    saveTakesMs = 5000;
    const a = makeNote('a', { updatedAt: 5 });
    storeNotes = [a];
    // Never stopped: this life is killed.
    const first = new NotesSync({ notesReplaced: () => {}, editorHasFocus: () => false }, [a]);
    first.start();
    await advance(10);
    first.commitLocalChange([edited(a, 'one', 6)]);
    await advance(SAVE_DELAY_MS + 100);
    // While the save of 'one' is on its way, 'one two' is handed over, and the program writes it.
    first.commitLocalChange([edited(a, 'one two', 7)]);
    await advance(HAND_OVER_DELAY_MS + 10);
    expect(loadKeptChanges()).toMatchObject({ changed: [{ note: { id: 'a', markdown: 'one two' }, base: 5 }], deleted: [] });
    storeNotes = [edited(a, 'one two', 7)];
    saves = [];
    const { notes, kept } = loadStartingNotes();
    expect(notes.map((note) => note.markdown)).toEqual(['one two']);
    startSync(notes, kept);
    await advance(1000);
    expect(saves).toEqual([]);
  });
});

describe('the hand-over to the program', () => {
  it('each burst of changes is handed over shortly after its last change, with all the page has not saved, ahead of the save', async () => {
    saveTakesMs = 1000;
    const [a, b] = [makeNote('a', { updatedAt: 5 }), makeNote('b', { updatedAt: 5 })];
    storeNotes = [a, b];
    const sync = startSync([a, b]);
    await advance(10);
    const start = Date.now();
    for (const [index, text] of ['o', 'on', 'one'].entries()) {
      sync.commitLocalChange([edited(a, text, 10 + index), b]);
      await advance(20);
    }
    await advance(SAVE_DELAY_MS + 100);
    // While a's save is on its way, b changes and goes.
    sync.commitLocalChange([edited(a, 'one', 12)]);
    await advance(HAND_OVER_DELAY_MS + 10);
    const handed = handOvers.map((call) => [call.at - start, call.notes.map((note) => `${note.id}:${note.markdown}`), call.base, call.deleted]);
    expect(handed).toEqual([
      [40 + HAND_OVER_DELAY_MS, ['a:one'], [{ id: 'a', updatedAt: 5 }], []],
      [60 + SAVE_DELAY_MS + 100 + HAND_OVER_DELAY_MS, ['a:one'], [{ id: 'a', updatedAt: 5 }, { id: 'b', updatedAt: 5 }], ['b']],
    ]);
    expect(saves.map((save) => save.at - start)).toEqual([40 + SAVE_DELAY_MS]);
  });

  it('a hand-over carries the Markdown without the renderings, which the save carries', async () => {
    const html = (markdown: string) => ({ html: `<p>${markdown}</p>` });
    const a = makeNote('a', { updatedAt: 5, ...html('old') });
    const rendered = { ...a, versions: a.versions.map((version) => ({ ...version, ...html('old') })) };
    storeNotes = [rendered];
    const sync = startSync([rendered]);
    await advance(10);
    sync.commitLocalChange([edited(rendered, 'typed', 6)]);
    await advance(SAVE_DELAY_MS + 10);
    const [handed] = handOvers.map((call) => call.notes[0]);
    expect([handed.markdown, handed.versions[0].markdown, 'html' in handed, 'html' in handed.versions[0]]).toEqual(['typed', 'typed', false, false]);
    expect([saves[0].notes[0].html, saves[0].notes[0].versions[0].html]).toEqual(['<p>old</p>', '<p>old</p>']);
  });

  it('a deletion alone is handed over with its base', async () => {
    const [a, b] = [makeNote('a', { updatedAt: 5 }), makeNote('b', { updatedAt: 6 })];
    storeNotes = [a, b];
    const sync = startSync([a, b]);
    await advance(10);
    sync.commitLocalChange([a]);
    await advance(HAND_OVER_DELAY_MS + 10);
    expect(handOvers.map((call) => [call.notes, call.base, call.deleted])).toEqual([[[], [{ id: 'b', updatedAt: 6 }], ['b']]]);
  });

  it('a hand-over the program refuses is logged, and the save goes all the same', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const refusal = new Error('unknown command');
    bridge.commands.quillo_notes_keep = () => {
      throw refusal;
    };
    const a = makeNote('a', { updatedAt: 5 });
    storeNotes = [a];
    const sync = startSync([a]);
    await advance(10);
    sync.commitLocalChange([edited(a, 'mine', 6)]);
    await advance(SAVE_DELAY_MS + 10);
    expect(warn.mock.calls).toEqual([['Failed to hand Quillo notes changes over:', refusal]]);
    expect(saves.map((save) => save.notes[0].markdown)).toEqual(['mine']);
  });

  it('typing that goes on is handed over at least every 150 ms', async () => {
    const a = makeNote('a');
    storeNotes = [a];
    const sync = startSync([a]);
    await advance(10);
    const start = Date.now();
    // Changes every 30 ms from 0 to 390 ms, before the save at 600 ms.
    for (let i = 1; i <= 14; i += 1) {
      sync.commitLocalChange([edited(a, `w${i}`, 10 + i)]);
      await advance(30);
    }
    await advance(100);
    expect(handOvers.map((call) => [call.at - start, call.notes[0].markdown])).toEqual([
      [150, 'w5'],
      [300, 'w10'],
      [390 + HAND_OVER_DELAY_MS, 'w14'],
    ]);
  });
});

describe('a save that cannot write', () => {
  const busy = { unsaved: { file: '/d/notes.json', reason: 'Another program holds /d/notes.json.lock', busy: true } };
  const full = { unsaved: { file: '/d/notes.json', reason: 'No space left on device', busy: false } };
  it.each([
    ['another program holds the lock', busy],
    ['the disk is full', full],
  ])('%s: the window is told, the changes are kept and sent every second, and the notice goes once one writes', async (_name, answer) => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    saveAnswers = [answer, answer];
    const a = makeNote('a', { updatedAt: 5 });
    storeNotes = [a];
    const problems: (SaveProblem | null)[] = [];
    const sync = new NotesSync({ notesReplaced: () => {}, editorHasFocus: () => false, saveProblem: (problem) => problems.push(problem) }, [a]);
    syncs.push(sync);
    sync.start();
    await advance(10);
    const start = Date.now();
    sync.commitLocalChange([edited(a, 'kept', 6)]);
    await advance(SAVE_DELAY_MS + 2 * RETRY_DELAY_MS + 100);
    expect(saves.map((save) => [save.at - start, save.notes[0].markdown, save.base])).toEqual([
      [SAVE_DELAY_MS, 'kept', [{ id: 'a', updatedAt: 5 }]],
      [SAVE_DELAY_MS + RETRY_DELAY_MS, 'kept', [{ id: 'a', updatedAt: 5 }]],
      [SAVE_DELAY_MS + 2 * RETRY_DELAY_MS, 'kept', [{ id: 'a', updatedAt: 5 }]],
    ]);
    expect(problems).toEqual([answer.unsaved, null]);
    expect(console.warn).toHaveBeenCalledWith('Failed to save Quillo notes to shared store:', `/d/notes.json: ${answer.unsaved.reason}`);
    expect(sync.hasUnsavedChanges()).toBe(false);
  });
});


describe('a save the program could not take', () => {
  it('is sent again a second later with the bases it had, until one goes through', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    refuseSaves(2);
    const [a, b, c] = [makeNote('a', { updatedAt: 5 }), makeNote('b', { updatedAt: 5 }), makeNote('c', { updatedAt: 5 })];
    storeNotes = [a, b, c];
    const sync = startSync([a, b, c]);
    await advance(10);
    const start = Date.now();
    sync.commitLocalChange([edited(a, 'kept', 6), b]);
    await advance(SAVE_DELAY_MS + 2 * RETRY_DELAY_MS + 100);
    const sent = saves.map((call) => [call.at - start, call.notes.map((note) => `${note.id}:${note.markdown}`), call.base, call.deleted]);
    const once = [['a:kept'], [{ id: 'a', updatedAt: 5 }, { id: 'c', updatedAt: 5 }], ['c']];
    expect(sent).toEqual([
      [SAVE_DELAY_MS, ...once],
      [SAVE_DELAY_MS + RETRY_DELAY_MS, ...once],
      [SAVE_DELAY_MS + 2 * RETRY_DELAY_MS, ...once],
    ]);
    expect(warn.mock.calls.filter(([text]) => text === 'Failed to save Quillo notes to shared store:')).toHaveLength(2);
    expect(sync.hasUnsavedChanges()).toBe(false);
    expect(loadKeptChanges()).toBeUndefined();
  });

  it('a note deleted before the retry goes as a deletion, not as the note', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    refuseSaves(1);
    const [a, b] = [makeNote('a', { updatedAt: 5 }), makeNote('b', { updatedAt: 5 })];
    storeNotes = [a, b];
    const sync = startSync([a, b]);
    await advance(10);
    sync.commitLocalChange([edited(a, 'kept', 6), b]);
    await advance(SAVE_DELAY_MS + 100);
    sync.commitLocalChange([b]);
    await advance(2 * RETRY_DELAY_MS);
    expect(saves.map((call) => [call.notes.map((note) => note.id), call.base, call.deleted])).toEqual([
      [['a'], [{ id: 'a', updatedAt: 5 }], []],
      [[], [{ id: 'a', updatedAt: 5 }], ['a']],
    ]);
    expect(sync.hasUnsavedChanges()).toBe(false);
  });
});

describe('what another writer did meanwhile', () => {
  const mcpVersion = { id: 'mcp', markdown: 'from the assistant', html: '', createdAt: 9, label: 'MCP update', kind: 'transform' };

  it('a version the store merged into the saved note is taken into the list, the mirror and the next save\'s base', async () => {
    const a = makeNote('a', { updatedAt: 5 });
    storeNotes = [a];
    const replaced: Note[][] = [];
    const sync = startSync([a], undefined, { notesReplaced: (notes) => replaced.push(notes) });
    await advance(10);
    const mine = edited(a, 'mine', 6);
    const merged = { ...mine, updatedAt: 9, versions: [...mine.versions, mcpVersion] };
    saveAnswers = [{ revision: 'r2', before: 'r1', merged: [null, { id: 7 }, merged] }];
    sync.commitLocalChange([mine]);
    await advance(SAVE_DELAY_MS + 10);
    expect(replaced.at(-1)?.[0].versions.map((version) => version.label)).toEqual(['Created', 'MCP update']);
    expect(sync.currentNotes()[0].markdown).toBe('mine');
    await advance(MIRROR_DELAY_MS);
    expect(JSON.parse(window.localStorage.getItem(LOCAL_NOTES_KEY)!)[0].versions.map((version: { id: string }) => version.id)).toEqual(['v-a', 'mcp']);
    sync.commitLocalChange([edited(sync.currentNotes()[0], 'mine again', 10)]);
    await advance(SAVE_DELAY_MS + 10);
    expect(saves.map((call) => call.base)).toEqual([[{ id: 'a', updatedAt: 5 }], [{ id: 'a', updatedAt: 9 }]]);
  });

  it('a merged save the window fails to draw leaves the save waiting behind it to go', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    saveTakesMs = 1000;
    const [a, b] = [makeNote('a', { updatedAt: 5 }), makeNote('b', { updatedAt: 5 })];
    storeNotes = [a, b];
    const sync = startSync([a, b], undefined, {
      notesReplaced: () => {
        throw new Error('cannot draw');
      },
    });
    await advance(10);
    const mine = edited(a, 'mine', 6);
    saveAnswers = [{ revision: 'r2', before: 'r1', merged: [{ ...mine, updatedAt: 9, versions: [...mine.versions, mcpVersion] }] }];
    sync.commitLocalChange([mine, b]);
    await advance(SAVE_DELAY_MS + 100);
    // b's save is asked for while a's is on its way, and waits behind it.
    sync.commitLocalChange([mine, edited(b, 'b now', 7)]);
    await advance(3000);
    expect(saves.map((call) => call.notes.map((note) => `${note.id}:${note.markdown}`))).toEqual([['a:mine'], ['b:b now']]);
  });

  it('a note changed again while its save was on the way keeps the page\'s text and merges again', async () => {
    saveTakesMs = 500;
    const a = makeNote('a', { updatedAt: 5 });
    storeNotes = [a];
    const sync = startSync([a]);
    await advance(10);
    const mine = edited(a, 'mine', 6);
    saveAnswers = [{ revision: 'r2', before: 'r1', merged: [{ ...mine, updatedAt: 9, versions: [...mine.versions, mcpVersion] }] }];
    sync.commitLocalChange([mine]);
    await advance(SAVE_DELAY_MS + 100);
    sync.commitLocalChange([edited(mine, 'mine and more', 7)]);
    await advance(2000);
    expect(sync.currentNotes()[0].markdown).toBe('mine and more');
    expect(saves.map((call) => [call.notes[0].markdown, call.base])).toEqual([
      ['mine', [{ id: 'a', updatedAt: 5 }]],
      ['mine and more', [{ id: 'a', updatedAt: 5 }]],
    ]);
  });

  it('a new note deleted while its first save was on the way is deleted from the store by the next save', async () => {
    saveTakesMs = 500;
    const a = makeNote('a', { updatedAt: 5 });
    storeNotes = [a];
    const sync = startSync([a]);
    await advance(10);
    const fresh = makeNote('new', { updatedAt: 8 });
    sync.commitLocalChange([fresh, a]);
    await advance(SAVE_DELAY_MS + 100);
    sync.commitLocalChange([a]);
    await advance(3000);
    expect(saves.map((call) => [call.notes.map((note) => note.id), call.base, call.deleted])).toEqual([
      [['new'], [], []],
      [[], [{ id: 'new', updatedAt: 8 }], ['new']],
    ]);
    expect(sync.hasUnsavedChanges()).toBe(false);
  });

  // The page's own save moves the store from r1 to r2: the next poll reads the list only when
  // someone else wrote before that save.
  it.each([
    ['nobody else wrote', 'r1', 0],
    ['another writer wrote first', 'r0', 1],
  ])('after the page\'s save, when %s (its save answered from %s), the poll reads the list %i times', async (_name, before, lists) => {
    let revision = 'r1';
    bridge.commands.quillo_notes_revision = () => ({ revision });
    const listed = countListReads();
    const a = makeNote('a', { updatedAt: 5 });
    storeNotes = [a];
    const sync = startSync([a]);
    await advance(10);
    listed.reads = 0;
    const mine = edited(a, 'mine', 6);
    saveAnswers = [{ revision: 'r2', before, merged: [] }];
    sync.commitLocalChange([mine]);
    await advance(SAVE_DELAY_MS + 10);
    revision = 'r2';
    storeNotes = [mine];
    await advance(POLL_INTERVAL_MS);
    expect(listed.reads).toBe(lists);
  });
});

it('a store that answers and saves as asked tells the window of no problem', async () => {
  const a = makeNote('a', { updatedAt: 5 });
  storeNotes = [a];
  const told: unknown[] = [];
  const sync = startSync([a], undefined, { storeProblem: (problem) => told.push(problem), saveProblem: (problem) => told.push(problem) });
  await advance(10);
  sync.commitLocalChange([edited(a, 'mine', 6)]);
  await advance(SAVE_DELAY_MS + POLL_INTERVAL_MS);
  expect([saves.length, told]).toEqual([1, []]);
});

it('a save answered while the page does not know the store\'s revision leaves the next poll to read the list', async () => {
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  // The first load cannot learn the revision, so the list it takes is of no known one.
  bridge.commands.quillo_notes_revision = () => {
    throw new Error('unknown command');
  };
  const a = makeNote('a', { updatedAt: 5 });
  storeNotes = [a];
  const sync = startSync([a]);
  await advance(10);
  bridge.commands.quillo_notes_revision = () => ({ revision: 'r2' });
  // An answer that does not say which revision the save was made on.
  saveAnswers = [{ revision: 'r2', merged: [] }];
  const mine = edited(a, 'mine', 6);
  sync.commitLocalChange([mine]);
  await advance(SAVE_DELAY_MS + 10);
  storeNotes = [mine, edited(makeNote('b'), 'theirs', 7)];
  await advance(POLL_INTERVAL_MS);
  expect(sync.currentNotes().map((note) => note.markdown)).toEqual(['mine', 'theirs']);
});

describe('changes kept from the last page life, at start', () => {
  it('a deletion is saved at once with its base; one whose note came back is not', async () => {
    const [a, b] = [makeNote('a', { updatedAt: 5 }), makeNote('b', { updatedAt: 5 })];
    storeNotes = [a, b, makeNote('gone', { updatedAt: 4 })];
    startSync([a, b], { changed: [], deleted: [['gone', 4], ['b', 5]] });
    await advance(10);
    expect(saves.map((call) => [call.notes, call.base, call.deleted])).toEqual([[[], [{ id: 'gone', updatedAt: 4 }], ['gone']]]);
  });

  it('a new note the store never got is saved without a base, and stays kept until the save is answered', async () => {
    saveTakesMs = 500;
    const fresh = edited(makeNote('new', { updatedAt: 8 }), 'fresh', 8);
    const a = makeNote('a', { updatedAt: 5 });
    storeNotes = [a];
    startSync([fresh, a], { changed: [{ note: fresh, base: null }, { note: makeNote('elsewhere'), base: 3 }], deleted: [] });
    await advance(100);
    expect(saves.map((call) => [call.notes.map((note) => note.markdown), call.base])).toEqual([[['fresh'], []]]);
    expect(loadKeptChanges()?.changed.map(({ note, base }) => [note.id, base])).toEqual([['new', null]]);
    await advance(1000);
    expect(loadKeptChanges()).toBeUndefined();
  });
});

describe('changes kept from the last page life, before the store\'s list comes', () => {
  it('a kept change whose text the store already has but not the change itself is saved again', async () => {
    // The last life pinned the note: its text is the store's, its time is not.
    const pinned = makeNote('a', { updatedAt: 6, pinnedAt: 6 });
    storeNotes = [makeNote('a', { updatedAt: 5 })];
    startSync([pinned], { changed: [{ note: pinned, base: 5 }], deleted: [] });
    await advance(1000);
    expect(saves.map((call) => [call.notes.map((note) => note.pinnedAt), call.base])).toEqual([[[6], [{ id: 'a', updatedAt: 5 }]]]);
  });

  it('stay kept through the page\'s other saves, so a kill then loses neither', async () => {
    let answerList: () => void = () => {};
    const listed = new Promise<void>((resolve) => {
      answerList = resolve;
    });
    bridge.commands.quillo_notes_list = async () => {
      await listed;
      return { notes: storeNotes, nextCursor: null, schemaVersion: 2 };
    };
    const keptCopy = edited(makeNote('a', { updatedAt: 5 }), 'mine', 6);
    const b = makeNote('b', { updatedAt: 5 });
    storeNotes = [makeNote('a', { updatedAt: 5 }), b];
    const sync = startSync([keptCopy, b], { changed: [{ note: keptCopy, base: 5 }], deleted: [] });
    await advance(10);
    sync.commitLocalChange([keptCopy, edited(b, 'b now', 7)]);
    await advance(SAVE_DELAY_MS + 10);
    expect(saves.map((call) => call.notes.map((note) => note.id))).toEqual([['b']]);
    expect(loadKeptChanges()?.changed.map(({ note, base }) => [note.id, note.markdown, base])).toEqual([['a', 'mine', 5]]);
    answerList();
    await advance(1000);
    expect(saves.map((call) => [call.notes.map((note) => note.markdown), call.base])).toEqual([
      [['b now'], [{ id: 'b', updatedAt: 5 }]],
      [['mine'], [{ id: 'a', updatedAt: 5 }]],
    ]);
    expect(loadKeptChanges()).toBeUndefined();
  });
});

describe('saves that carry nothing', () => {
  it('typing the editor reported but that changed no note sends no save and no hand-over', async () => {
    const a = makeNote('a');
    storeNotes = [a];
    const sync = startSync([a], undefined, { flushEdits: () => {} });
    await advance(10);
    sync.noteTyped();
    await advance(2000);
    expect(saves).toEqual([]);
    expect(handOvers).toEqual([]);
    expect(sync.hasUnsavedChanges()).toBe(false);
  });

  it('a note created and deleted before its save sends nothing', async () => {
    const a = makeNote('a', { updatedAt: 5 });
    storeNotes = [a];
    const sync = startSync([a]);
    await advance(10);
    sync.commitLocalChange([a, makeNote('brief', { updatedAt: 6 })]);
    await advance(10);
    sync.commitLocalChange([a]);
    await advance(2000);
    expect(saves).toEqual([]);
    expect(handOvers).toEqual([]);
    expect(sync.hasUnsavedChanges()).toBe(false);
  });

  it('a save the store took as sent redraws nothing', async () => {
    const a = makeNote('a', { updatedAt: 5 });
    storeNotes = [a];
    const replaced: Note[][] = [];
    const sync = startSync([a], undefined, { notesReplaced: (notes) => replaced.push(notes) });
    await advance(10);
    sync.commitLocalChange([edited(a, 'mine', 6)]);
    await advance(SAVE_DELAY_MS + 10);
    expect(saves).toHaveLength(1);
    expect(replaced).toEqual([]);
  });
});

describe('a failed save and the changes around it', () => {
  // One note in the store and on the page; the page's first save will fail.
  const startWithOneRefusedSave = async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    refuseSaves(1);
    const a = makeNote('a', { updatedAt: 5 });
    storeNotes = [a];
    const sync = startSync([a]);
    await advance(10);
    return { a, sync, start: Date.now() };
  };

  it('a change made while the failing save was on its way is saved on its own time, not a second after the failure', async () => {
    saveTakesMs = 500;
    const { a, sync, start } = await startWithOneRefusedSave();
    sync.commitLocalChange([edited(a, 'one', 6)]);
    await advance(SAVE_DELAY_MS + 400);
    sync.commitLocalChange([edited(a, 'one two', 7)]);
    await advance(2000);
    // The change at 750 ms goes 350 ms after it; the failure came at 850 ms.
    expect(saves.map((call) => [call.at - start, call.notes[0].markdown])).toEqual([
      [SAVE_DELAY_MS, 'one'],
      [SAVE_DELAY_MS + 400 + SAVE_DELAY_MS, 'one two'],
    ]);
  });

  it('changes that go on after a failure are written within the bound counted from the failed changes', async () => {
    const { a, sync, start } = await startWithOneRefusedSave();
    sync.commitLocalChange([edited(a, 'w0', 6)]);
    await advance(SAVE_DELAY_MS + 50);
    for (let i = 1; i <= 10; i += 1) {
      sync.commitLocalChange([edited(a, `w${i}`, 6 + i)]);
      await advance(100);
    }
    // Unsaved again since the failure at 350 ms: written at the latest 600 ms after it.
    expect(saves.map((call) => call.at - start)).toEqual([SAVE_DELAY_MS, SAVE_DELAY_MS + 600]);
  });
});

describe('a page that has gone', () => {
  // A reload starts the next page life beside the going one: what the old one still did would
  // overwrite the new life's mirror, record and saves.
  it('sends, hands over and mirrors nothing more, whatever reaches it', async () => {
    const a = makeNote('a', { updatedAt: 5 });
    storeNotes = [a];
    const sync = startSync([a]);
    await advance(10);
    sync.commitLocalChange([edited(a, 'last words', 6)]);
    sync.stop();
    const sent = [saves.length, handOvers.length];
    const mirror = window.localStorage.getItem(LOCAL_NOTES_KEY);
    sync.commitLocalChange([edited(a, 'after it went', 7)]);
    sync.noteTyped();
    sync.stop();
    await advance(MIRROR_AT_LATEST_MS + POLL_INTERVAL_MS);
    expect([saves.length, handOvers.length]).toEqual(sent);
    expect(saves.map((save) => save.notes[0].markdown)).toEqual(['last words']);
    expect(window.localStorage.getItem(LOCAL_NOTES_KEY)).toBe(mirror);
  });
});

describe('a load the page does not live through', () => {
  it.each([
    ['while the revision is asked for', 'quillo_notes_revision', 0],
    ['while the list is read', 'quillo_notes_list', 1],
  ])('a page that goes %s draws and saves nothing of it', async (_name, held, listCalls) => {
    let release: () => void = () => {};
    const gate = new Promise<void>((resolve) => {
      release = resolve;
    });
    let revision = 'r1';
    bridge.commands.quillo_notes_revision = () => ({ revision });
    const listed = countListReads();
    const a = makeNote('a', { updatedAt: 5 });
    storeNotes = [a];
    const replaced: Note[][] = [];
    const sync = startSync([a], undefined, { notesReplaced: (notes) => replaced.push(notes) });
    await advance(10);
    listed.reads = 0;
    const answer = bridge.commands[held];
    bridge.commands[held] = async (args) => {
      await gate;
      return answer(args);
    };
    revision = 'r2';
    storeNotes = [edited(a, 'theirs', 9)];
    await advance(POLL_INTERVAL_MS);
    sync.stop();
    release();
    await advance(10);
    expect([listed.reads, replaced, saves]).toEqual([listCalls, [], []]);
  });
});

describe('the page going while a save is on its way', () => {
  it('the answer to the earlier save leaves what the page sent as it went kept', async () => {
    saveTakesMs = 1000;
    const [a, b] = [makeNote('a', { updatedAt: 5 }), makeNote('b', { updatedAt: 5 })];
    storeNotes = [a, b];
    const sync = startSync([a, b]);
    await advance(10);
    const one = edited(a, 'one', 6);
    sync.commitLocalChange([one, b]);
    await advance(SAVE_DELAY_MS + 100);
    sync.commitLocalChange([one, edited(b, 'last words', 7)]);
    sync.stop();
    await advance(2000);
    expect(saves.map((call) => call.notes.map((note) => note.markdown))).toEqual([['one'], ['last words']]);
    // The first save's answer has come; the last one's may never (the process may go first).
    expect(loadKeptChanges()?.changed.map(({ note }) => note.markdown)).toEqual(['last words']);
  });
});

it('a list holding a note twice is saved on the first copy\'s base, the copy every reader takes', async () => {
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  const [first, second] = [makeNote('a', { updatedAt: 5 }), makeNote('a', { updatedAt: 7 })];
  // The store cannot be read, so the page goes on with the list it started from (an old mirror).
  bridge.commands.quillo_notes_revision = () => ({ unreadable: { file: '/d/notes.json', reason: 'Unexpected end of input' } });
  const sync = startSync([first, second]);
  await advance(10);
  sync.commitLocalChange([edited(first, 'mine', 8), second]);
  await advance(SAVE_DELAY_MS + 10);
  expect(saves.map((call) => [call.notes.map((note) => note.markdown), call.base])).toEqual([[['mine'], [{ id: 'a', updatedAt: 5 }]]]);
});

it('a list read before the page\'s change and its save is not drawn over the change', async () => {
  const a = makeNote('a', { updatedAt: 5 });
  storeNotes = [a];
  const sync = startSync([a]);
  await advance(10);
  const answerList = holdListAnswer();
  bridge.commands.quillo_notes_revision = () => ({ revision: 'r0' });
  // The poll reads the store as it is, then the page changes a note and saves it.
  await advance(2500);
  sync.commitLocalChange([edited(a, 'mine', 6)]);
  await advance(SAVE_DELAY_MS + 10);
  expect(saves).toHaveLength(1);
  answerList();
  await advance(10);
  expect(sync.currentNotes()[0].markdown).toBe('mine');
});

it('a list read while the page\'s save is on its way is not drawn over the change', async () => {
  saveTakesMs = 5000;
  let revision = 'r1';
  bridge.commands.quillo_notes_revision = () => ({ revision });
  const [a, b] = [makeNote('a', { updatedAt: 5 }), makeNote('b', { updatedAt: 5 })];
  storeNotes = [a, b];
  const replaced: Note[][] = [];
  const sync = startSync([a, b], undefined, { notesReplaced: (notes) => replaced.push(notes) });
  await advance(10);
  sync.commitLocalChange([edited(a, 'mine', 6), b]);
  await advance(SAVE_DELAY_MS + 10);
  expect(saves).toHaveLength(1);
  // Another writer changes b before the page's save has landed.
  revision = 'r2';
  storeNotes = [a, edited(b, 'theirs', 7)];
  await advance(POLL_INTERVAL_MS);
  expect([replaced, sync.currentNotes().map((note) => note.markdown)]).toEqual([[], ['mine', '']]);
});

// The store's list in pages, each answer by the cursor it was asked with ('' for the first).
function pagedStore(pages: Record<string, unknown>): { asked: Record<string, unknown>[] } {
  const asked: Record<string, unknown>[] = [];
  bridge.commands.quillo_notes_list = (args) => {
    asked.push(args);
    return pages[String(args.cursor ?? '')];
  };
  return { asked };
}

function drawn(replaced: Note[][]): string[][] {
  return replaced.map((notes) => notes.map((note) => `${note.id}:${note.markdown}`));
}

describe('the store\'s list, page by page', () => {
  const [a, b, c] = [edited(makeNote('a'), 'A', 1), edited(makeNote('b'), 'B', 1), edited(makeNote('c'), 'C', 1)];

  it.each([
    ['numbered cursors, 10 after 9', '9', '10', null],
    ['cursors that are tokens', 'next-b', 'next-a', null],
    ['cursors given as numbers, the last page without one', 9, 10, undefined],
    ['a token after a number', '9', 'last', null],
  ])('is read to its last page and drawn whole (%s)', async (_name, first, second, end) => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const { asked } = pagedStore({
      '': { notes: [a], nextCursor: first, schemaVersion: 2 },
      [String(first)]: { notes: [b], nextCursor: second },
      [String(second)]: { notes: [c], ...(end === null ? { nextCursor: null } : {}) },
    });
    const replaced: Note[][] = [];
    startSync([], undefined, { notesReplaced: (notes) => replaced.push(notes) });
    await advance(10);
    expect(asked).toEqual([{ limit: LIST_PAGE_LIMIT }, { limit: LIST_PAGE_LIMIT, cursor: String(first) }, { limit: LIST_PAGE_LIMIT, cursor: String(second) }]);
    expect(drawn(replaced)).toEqual([['a:A', 'b:B', 'c:C']]);
    // The schema is the first page's: later pages that leave it out are no old store.
    expect(warn).not.toHaveBeenCalled();
  });

  const noList = 'The notes store did not answer a list of notes';
  const stuck = 'The notes store answered a cursor that does not advance:';
  it.each([
    ['an answer without notes', { '': null }, noList],
    ['notes that are no list', { '': { notes: 'a', schemaVersion: 2 } }, noList],
    ['an empty page with a further cursor', { '': { notes: [], nextCursor: '2', schemaVersion: 2 }, '2': { notes: [b] } }, 'The notes store answered an empty page with a further cursor'],
    ['a cursor that stays', { '': { notes: [a], nextCursor: '5', schemaVersion: 2 }, '5': { notes: [b], nextCursor: '5' } }, `${stuck} 5`],
    ['a token that stays', { '': { notes: [a], nextCursor: 'more', schemaVersion: 2 }, more: { notes: [b], nextCursor: 'more' } }, `${stuck} more`],
    ['a cursor that goes back', { '': { notes: [a], nextCursor: '5', schemaVersion: 2 }, '5': { notes: [b], nextCursor: '3' }, '3': { notes: [c] } }, `${stuck} 3`],
    ['a cursor that names the same place again', { '': { notes: [a], nextCursor: '5', schemaVersion: 2 }, '5': { notes: [b], nextCursor: '5.0' }, '5.0': { notes: [c] } }, `${stuck} 5.0`],
  ])('%s: the page goes on with the list it holds, and the log says why', async (_name, pages, why) => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    pagedStore(pages);
    const mine = edited(makeNote('mine'), 'kept', 1);
    const replaced: Note[][] = [];
    const sync = startSync([mine], undefined, { notesReplaced: (notes) => replaced.push(notes) });
    await advance(10);
    expect(replaced).toEqual([]);
    expect(sync.currentNotes()).toEqual([mine]);
    expect(warn).toHaveBeenCalledWith('Falling back to local Quillo notes storage:', expect.objectContaining({ message: why }));
  });

  // Another writer moved notes across a page boundary between two list calls.
  it.each([
    ['the next read holds each once', [[a, edited(a, 'A again', 2)], [edited(a, 'A now', 2), b]], 2, ['a:A now', 'b:B']],
    ['every read holds one twice', [[a, edited(b, 'B first', 2), edited(b, 'B again', 2)]], 3, ['a:A', 'b:B first']],
  ])('a list that holds a note twice is read again (%s)', async (_name, reads, listCalls, shown) => {
    let calls = 0;
    bridge.commands.quillo_notes_list = () => ({ notes: reads[Math.min(calls++, reads.length - 1)], nextCursor: null, schemaVersion: 2 });
    const replaced: Note[][] = [];
    startSync([], undefined, { notesReplaced: (notes) => replaced.push(notes) });
    await advance(10);
    expect(calls).toBe(listCalls);
    expect(drawn(replaced)).toEqual([shown]);
  });
});

describe('a store that cannot be read', () => {
  const place = { file: '/d/notes.json', reason: 'Unexpected token } in JSON', line: 3, column: 7 };
  it.each([
    ['a damaged text, with its place', { unreadable: place }, place],
    ['a line without its column', { unreadable: { ...place, column: undefined } }, { file: place.file, reason: place.reason }],
    ['no file named', { unreadable: { reason: 'Permission denied' } }, { reason: 'Permission denied' }],
    ['no reason given', { unreadable: { file: 7, line: 3, column: '7' } }, { reason: 'The notes store did not say why' }],
    ['a revision that is no text', { revision: 5 }, { reason: 'The notes store did not say why' }],
    ['no answer', null, { reason: 'The notes store did not say why' }],
  ])('%s: the window is told once, the list is not read, and the notice goes when it can be again', async (_name, answer, problem) => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    let state: unknown = answer;
    bridge.commands.quillo_notes_revision = () => state;
    const listed = countListReads();
    storeNotes = [edited(makeNote('a'), 'theirs', 9)];
    const problems: unknown[] = [];
    const sync = startSync([makeNote('a')], undefined, { storeProblem: (given) => problems.push(given) });
    await advance(10);
    await advance(POLL_INTERVAL_MS);
    expect(problems).toStrictEqual([problem]);
    expect(warn.mock.calls.filter(([text]) => text === 'Falling back to local Quillo notes storage:')).toEqual([['Falling back to local Quillo notes storage:', problem.reason]]);
    expect([listed.reads, sync.currentNotes()[0].markdown]).toEqual([0, '']);
    state = { revision: 'r2' };
    await advance(POLL_INTERVAL_MS);
    expect(problems).toStrictEqual([problem, null]);
    expect([listed.reads, sync.currentNotes()[0].markdown]).toEqual([1, 'theirs']);
  });

  it('a revision the program cannot give leaves the list to be read as before', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    bridge.commands.quillo_notes_revision = () => {
      throw new Error('unknown command');
    };
    storeNotes = [edited(makeNote('a'), 'theirs', 9)];
    const problems: unknown[] = [];
    const sync = startSync([makeNote('a')], undefined, { storeProblem: (given) => problems.push(given) });
    await advance(10);
    expect(sync.currentNotes()[0].markdown).toBe('theirs');
    expect(problems).toEqual([]);
    expect(warn).toHaveBeenCalledWith('Failed to read the Quillo notes store revision:', expect.any(Error));
    storeNotes = [edited(makeNote('a'), 'theirs again', 10)];
    await advance(POLL_INTERVAL_MS);
    expect(sync.currentNotes()[0].markdown).toBe('theirs again');
  });
});

describe('which loads take the store\'s list', () => {
  // After the first load at r1, another writer may write (r2) while the page is in some state.
  // A list not taken is not read either: at a few hundred notes it is megabytes.
  it.each([
    ['a poll, nobody wrote: not taken', 'poll', 'r1', false, false, false],
    ['a poll, another writer wrote: taken', 'poll', 'r2', false, false, true],
    ['the store\'s event, another writer wrote: taken', 'event', 'r2', false, false, true],
    ['the store\'s event, nobody wrote: not taken', 'event', 'r1', false, false, false],
    ['a poll while the editor has the focus: not taken', 'poll', 'r2', true, false, false],
    ['a poll while a change is unsaved: not taken', 'poll', 'r2', false, true, false],
  ])('%s', async (_name, trigger, revision, focused, unsaved, taken) => {
    const listed = countListReads();
    let current = 'r1';
    let focus = false;
    bridge.commands.quillo_notes_revision = () => ({ revision: current });
    const a = makeNote('a', { updatedAt: 5 });
    const b = makeNote('b', { updatedAt: 5 });
    storeNotes = [a, b];
    const replaced: Note[][] = [];
    const sync = startSync([a, b], undefined, { notesReplaced: (notes) => replaced.push(notes), editorHasFocus: () => focus });
    await advance(POLL_INTERVAL_MS - 100);
    focus = focused;
    if (unsaved) sync.commitLocalChange([a, edited(b, 'mine', 6)]);
    current = revision;
    storeNotes = [edited(a, 'theirs', 9), b];
    listed.reads = 0;
    if (trigger === 'event') await bridge.emittedVia('notes:store-changed', null);
    await advance(trigger === 'event' ? 10 : 110);
    expect(drawn(replaced)).toEqual(taken ? [['a:theirs', 'b:']] : []);
    expect(listed.reads).toBe(taken ? 1 : 0);
  });

  it('the first load draws the store\'s list even into a focused editor', async () => {
    storeNotes = [edited(makeNote('a'), 'theirs', 9)];
    const replaced: Note[][] = [];
    startSync([makeNote('a')], undefined, { notesReplaced: (notes) => replaced.push(notes), editorHasFocus: () => true });
    await advance(10);
    expect(drawn(replaced)).toEqual([['a:theirs']]);
  });

  it('a list that comes in after the editor took the focus is not drawn over it', async () => {
    let focus = false;
    let revision = 'r1';
    bridge.commands.quillo_notes_revision = () => ({ revision });
    const a = makeNote('a', { updatedAt: 5 });
    storeNotes = [a];
    const replaced: Note[][] = [];
    const sync = startSync([a], undefined, { notesReplaced: (notes) => replaced.push(notes), editorHasFocus: () => focus });
    await advance(10);
    const answerList = holdListAnswer();
    revision = 'r2';
    storeNotes = [edited(a, 'theirs', 9)];
    await advance(POLL_INTERVAL_MS);
    focus = true;
    answerList();
    await advance(10);
    expect(replaced).toEqual([]);
    expect(sync.currentNotes()[0].markdown).toBe('');
  });

  it('the first load keeps its kind when it waits behind another, so a focused editor still gets the store\'s list', async () => {
    // The kept deletion's save holds the first load back a second; events come in meanwhile.
    saveTakesMs = 1000;
    let openRevision: () => void = () => {};
    const gate = new Promise<void>((resolve) => {
      openRevision = resolve;
    });
    bridge.commands.quillo_notes_revision = async () => {
      await gate;
      return { revision: 'r1' };
    };
    storeNotes = [edited(makeNote('a'), 'theirs', 9)];
    const replaced: Note[][] = [];
    startSync([makeNote('a')], { changed: [], deleted: [['gone', 4]] }, { notesReplaced: (notes) => replaced.push(notes), editorHasFocus: () => true });
    await advance(10);
    await bridge.emittedVia('notes:store-changed', null);
    await bridge.emittedVia('notes:store-changed', null);
    await advance(1100);
    expect(saves.map((save) => save.deleted)).toEqual([['gone']]);
    // An event after the first load has been asked for does not take its place either.
    await bridge.emittedVia('notes:store-changed', null);
    openRevision();
    await advance(10);
    expect(drawn(replaced)).toEqual([['a:theirs']]);
  });

  it('loads asked for while one is under way make one more load, not one each', async () => {
    let answerList: () => void = () => {};
    let revisions = 0;
    bridge.commands.quillo_notes_revision = () => ({ revision: `r${++revisions}` });
    bridge.commands.quillo_notes_list = async () => {
      await new Promise<void>((resolve) => {
        answerList = resolve;
      });
      return { notes: storeNotes, nextCursor: null, schemaVersion: 2 };
    };
    startSync([]);
    await advance(10);
    for (let i = 0; i < 3; i += 1) await bridge.emittedVia('notes:store-changed', null);
    await advance(POLL_INTERVAL_MS);
    expect(revisions).toBe(1);
    answerList();
    await advance(10);
    expect(revisions).toBe(2);
    answerList();
    await advance(10);
    expect(revisions).toBe(2);
  });

  it.each([
    ['first', 'Failed to load Quillo notes shared store:'],
    ['event', 'Failed to refresh Quillo notes shared store:'],
    ['poll', 'Failed to poll Quillo notes shared store:'],
  ])('a list the window fails to draw on a %s load is reported, and the page goes on', async (kind, text) => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    let revision = 'r1';
    bridge.commands.quillo_notes_revision = () => ({ revision });
    storeNotes = kind === 'first' ? [edited(makeNote('a'), 'theirs', 9)] : [];
    const failure = new Error('cannot draw');
    const sync = startSync([], undefined, {
      notesReplaced: () => {
        throw failure;
      },
    });
    await advance(10);
    revision = 'r2';
    storeNotes = [edited(makeNote('a'), 'theirs', 9)];
    if (kind === 'event') await bridge.emittedVia('notes:store-changed', null);
    if (kind === 'poll') await advance(POLL_INTERVAL_MS);
    await advance(10);
    expect(error.mock.calls).toEqual([[text, failure]]);
    sync.commitLocalChange([edited(makeNote('a'), 'mine', 10)]);
    await advance(SAVE_DELAY_MS + 10);
    expect(saves.map((save) => save.notes[0].markdown)).toEqual(['mine']);
  });
});

describe('a list the page already holds', () => {
  // The store's records in an older shape: normalising them gives new objects every time.
  const raw = (id: string, markdown: string, updatedAt: number) => ({ id, markdown, createdAt: 0, updatedAt });

  it.each([
    ['the store\'s revision moved, its notes did not: nothing is redrawn', [raw('a', 'A', 5), raw('b', 'B', 5)], []],
    ['another writer changed one note: the list is redrawn', [raw('a', 'A', 5), raw('b', 'B now', 6)], [['a:A', 'b:B now']]],
    ['another writer changed a note\'s text only: the list is redrawn', [raw('a', 'A', 5), raw('b', 'C', 5)], [['a:A', 'b:C']]],
  ])('%s', async (_name, second, redrawn) => {
    let revision = 'r1';
    bridge.commands.quillo_notes_revision = () => ({ revision });
    storeNotes = [raw('a', 'A', 5), raw('b', 'B', 5)] as unknown as Note[];
    const replaced: Note[][] = [];
    startSync([], undefined, { notesReplaced: (notes) => replaced.push(notes) });
    await advance(10);
    expect(drawn(replaced)).toEqual([['a:A', 'b:B']]);
    revision = 'r2';
    storeNotes = second as unknown as Note[];
    await advance(POLL_INTERVAL_MS);
    expect(drawn(replaced.slice(1))).toEqual(redrawn);
  });

  it('a store copy that differs from the page\'s only in its rendered HTML is not drawn again', async () => {
    const a = edited(makeNote('a', { updatedAt: 5 }), 'A', 5);
    storeNotes = [{ ...a, html: '<p>A, as another renderer made it</p>' }];
    const replaced: Note[][] = [];
    const sync = startSync([a], undefined, { notesReplaced: (notes) => replaced.push(notes) });
    await advance(10);
    expect(replaced).toEqual([]);
    expect(sync.currentNotes()[0]).toBe(a);
  });
});

describe('a list the page takes', () => {
  it('is the mirror at once, and the record of kept changes goes', async () => {
    window.localStorage.setItem(LOCAL_NOTES_KEY, mirrorText([makeNote('a', { updatedAt: 5 })]));
    const keptCopy = edited(makeNote('a', { updatedAt: 5 }), 'mine', 6);
    saveKeptChanges({ changed: [{ note: keptCopy, base: 5 }], deleted: [] });
    // The kept change landed before the last life ended.
    storeNotes = [edited(keptCopy, 'mine', 6), edited(makeNote('b'), 'theirs', 7)];
    const { notes, kept } = loadStartingNotes();
    startSync(notes, kept);
    await advance(10);
    expect(saves).toEqual([]);
    expect(JSON.parse(window.localStorage.getItem(LOCAL_NOTES_KEY)!).map((note: Note) => note.markdown)).toEqual(['mine', 'theirs']);
    expect(loadKeptChanges()).toBeUndefined();
  });

  it.each([
    ['the mirror\'s notes are written to it and kept', [edited(makeNote('a'), 'A', 5), edited(makeNote('b'), 'B', 5)], [['a', 'b']], ['a:A', 'b:B']],
    ['an empty mirror writes nothing and the page\'s list goes', [], [], []],
  ])('an empty store: %s', async (_name, mirror, written, shown) => {
    if (mirror.length > 0) window.localStorage.setItem(LOCAL_NOTES_KEY, mirrorText(mirror));
    storeNotes = [];
    const replaced: Note[][] = [];
    const sync = startSync([makeNote('seen')], undefined, { notesReplaced: (notes) => replaced.push(notes) });
    await advance(10);
    expect(saves.map((save) => [save.notes.map((note) => note.id), save.base, save.deleted])).toEqual(written.map((ids) => [ids, [], []]));
    expect(sync.currentNotes().map((note) => `${note.id}:${note.markdown}`)).toEqual(shown);
    expect(drawn(replaced)).toEqual([shown]);
  });
});

it('an empty store given a mirror that holds a note twice saves the note on its first copy\'s base', async () => {
  const [first, second] = [edited(makeNote('a'), 'first', 5), edited(makeNote('a'), 'second', 7)];
  window.localStorage.setItem(LOCAL_NOTES_KEY, mirrorText([first, second]));
  storeNotes = [];
  const sync = startSync([]);
  await advance(10);
  expect(saves).toHaveLength(1);
  sync.commitLocalChange([edited(sync.currentNotes()[0], 'mine', 8), sync.currentNotes()[1]]);
  await advance(SAVE_DELAY_MS + 10);
  expect(saves.slice(1).map((call) => [call.notes.map((note) => note.markdown), call.base])).toEqual([[['mine'], [{ id: 'a', updatedAt: 5 }]]]);
});

describe('parent links the store lost', () => {
  const parent = edited(makeNote('p', { updatedAt: 5 }), 'parent', 5);
  const other = edited(makeNote('q', { updatedAt: 5 }), 'other', 5);
  const child = { ...edited(makeNote('c', { updatedAt: 5 }), 'child', 5), parentId: 'p' };
  const { parentId: _lost, ...unlinked } = child;

  it.each([
    // name, the store's schema, the store's copy of the child, the mirror, the child's parent then, written back
    ['the store holds the child as the mirror does: restored and written back', 2, unlinked, [parent, other, child], 'p', true],
    ['the child changed in the store since: left as the store has it', 2, { ...unlinked, updatedAt: 9 }, [parent, other, child], undefined, false],
    ['the mirror\'s parent is not in the store: left at the top', 2, unlinked, [{ ...child, parentId: 'elsewhere' }], undefined, false],
    ['the store links the child elsewhere: the store\'s link stays', 2, { ...unlinked, parentId: 'q' }, [parent, other, child], 'q', false],
    ['the mirror holds the child twice: its first copy\'s link counts', 2, unlinked, [parent, other, child, unlinked], 'p', true],
    ['a store that predates subnotes: restored on the page only', 1, unlinked, [parent, other, child], 'p', false],
    ['a store that does not say its schema: restored on the page only', undefined, unlinked, [parent, other, child], 'p', false],
    ['a store that gives its schema as text: restored on the page only', '2', unlinked, [parent, other, child], 'p', false],
    ['a damaged mirror: nothing to restore', 2, unlinked, null, undefined, false],
    ['a mirror with an entry that is no note: the notes\' links count', 2, unlinked, `[null,${mirrorText([parent, other, child]).slice(1)}`, 'p', true],
  ])('%s', async (_name, schemaVersion, stored, mirror, linkedTo, written) => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const text = typeof mirror === 'string' ? mirror : mirror && mirrorText(mirror as Note[]);
    window.localStorage.setItem(LOCAL_NOTES_KEY, text || '[{"id": "c", "parentId": ');
    bridge.commands.quillo_notes_list = () => ({ notes: [parent, other, stored], nextCursor: null, schemaVersion });
    const sync = startSync([parent, other, child]);
    await advance(10);
    expect(sync.currentNotes().map((note) => note.parentId)).toEqual([undefined, undefined, linkedTo]);
    expect(saves.map((save) => [save.notes.map((note) => `${note.id}<${note.parentId}`), save.base, save.deleted])).toEqual(
      written ? [[['c<p'], [{ id: 'c', updatedAt: 5 }], []]] : [],
    );
    // An old store is warned of once, whatever the loads after.
    bridge.commands.quillo_notes_revision = () => ({ revision: 'r2' });
    await advance(POLL_INTERVAL_MS);
    const old = 'The running Quillo backend predates subnotes; preserving hierarchy locally until it is restarted.';
    expect(warn.mock.calls.filter(([text]) => text === old)).toHaveLength(schemaVersion === 2 ? 0 : 1);
  });
});

it('links the mirror holds in a circle are not restored, and nothing is written back', async () => {
  const [p, c] = [edited(makeNote('p', { updatedAt: 5 }), 'p', 5), edited(makeNote('c', { updatedAt: 5 }), 'c', 5)];
  window.localStorage.setItem(LOCAL_NOTES_KEY, mirrorText([{ ...p, parentId: 'c' }, { ...c, parentId: 'p' }]));
  storeNotes = [p, c];
  const sync = startSync([p, c]);
  await advance(10);
  expect(sync.currentNotes().map((note) => note.parentId)).toEqual([undefined, undefined]);
  expect(saves).toEqual([]);
});

describe('the store\'s event', () => {
  it('is heard until the page goes, and polls stop with it', async () => {
    let revisions = 0;
    bridge.commands.quillo_notes_revision = () => ({ revision: `r${++revisions}` });
    const sync = startSync([]);
    await advance(10);
    expect(bridge.listenerCount('notes:store-changed')).toBe(1);
    await bridge.emittedVia('notes:store-changed', null);
    await advance(10);
    expect(revisions).toBe(2);
    sync.stop();
    await advance(10);
    expect(bridge.listenerCount('notes:store-changed')).toBe(0);
    await advance(2 * POLL_INTERVAL_MS);
    expect(revisions).toBe(2);
  });

  it('a page that goes before its listener is set leaves none behind, and asks the store nothing', async () => {
    let asked = 0;
    bridge.commands.quillo_notes_revision = () => ({ revision: `r${++asked}` });
    const sync = startSync([]);
    sync.stop();
    await advance(10);
    expect(bridge.listenerCount('notes:store-changed')).toBe(0);
    expect(asked).toBe(0);
  });

  it('a listener the program refuses leaves the page polling', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    window.__QUILLO_IPC__!.listen = () => Promise.reject(new Error('no events here'));
    const sync = startSync([makeNote('a')]);
    await advance(10);
    expect(warn).toHaveBeenCalledWith('Failed to listen for Quillo notes store changes:', expect.any(Error));
    bridge.commands.quillo_notes_revision = () => ({ revision: 'r2' });
    storeNotes = [edited(makeNote('a'), 'theirs', 9)];
    await advance(POLL_INTERVAL_MS);
    expect(sync.currentNotes()[0].markdown).toBe('theirs');
  });
});
