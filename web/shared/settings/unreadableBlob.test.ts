// A blob that cannot be read: what of it is read, where it is kept, that nothing writes over it,
// and what the main window says about it.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { settle } from '../testing/fakeBridge';
import { makeRecord, readBlob, refusingStorage } from '../testing/settingsFixtures';
import { readJsonPrefix } from './jsonPrefix';
import { memoryKeyStorage } from './protectedKeys';
import { createSettingsStore } from './store';
import { UNREADABLE_BLOB_PREFIX, keepUnreadableBlob, markUnreadableBlobTold, unreadableBlobNotice, untoldUnreadableBlobs, type KeptBlobEntry } from './unreadableBlob';

const newStore = (storage: Storage = window.localStorage) => createSettingsStore({ storage: () => storage, keyStorage: memoryKeyStorage() });
const keptKeys = () => Object.keys(window.localStorage).filter((key) => key.startsWith(UNREADABLE_BLOB_PREFIX));
const record = (n: number) => {
  const { audioBase64: _audio, ...persisted } = makeRecord(n);
  return persisted;
};

afterEach(() => {
  window.localStorage.clear();
  vi.restoreAllMocks();
});

describe('reading what is whole of a damaged text', () => {
  type Row = [string, string, unknown, { message: string; line: number; column: number } | null];
  it.each<Row>([
    ['a whole text', '{"state":{"a":[1,2]},"version":0}', { state: { a: [1, 2] }, version: 0 }, null],
    [
      'a list keeps the records that ended before the break',
      '{"state":{"themeMode":"dark","transcriptions":[{"id":"a","text":"x"},{"id":"b","te',
      { state: { themeMode: 'dark', transcriptions: [{ id: 'a', text: 'x' }] } },
      { message: 'the text ends early', line: 1, column: 83 },
    ],
    ['a setting object that breaks off is dropped whole', '{"state":{"language":"German","hotkey":{"code":"KeyX","ctrl":tru', { state: { language: 'German' } }, { message: 'an unexpected character', line: 1, column: 62 }],
    [
      'stray bytes end the reading at their place',
      '{"state":{\n  "language":"German",\n  @@@,\n  "themeMode":"dark"}}',
      { state: { language: 'German' } },
      { message: 'a member name expected', line: 3, column: 3 },
    ],
    ['a number at the very end may have lost digits', '{"state":{"count":12', { state: {} }, { message: 'the text ends early', line: 1, column: 19 }],
    ['a broken escape in a text', '{"state":{"ok":true,"bad":"\\x"}}', { state: { ok: true } }, { message: 'a broken text value', line: 1, column: 27 }],
    ['text after the end', '{"state":{}} trailing', { state: {} }, { message: 'text after the end', line: 1, column: 14 }],
    ['nothing whole at all', '<html>', undefined, { message: 'an unexpected character', line: 1, column: 1 }],
    ['white space of every kind between the parts', '{ \t\r\n"state" :\t{ "a" : [ 1 , 2 ] }\r\n}', { state: { a: [1, 2] } }, null],
    ['empty lists and objects', '{"state":{"transcriptions":[],"hotkey":{}},"version":0}', { state: { transcriptions: [], hotkey: {} }, version: 0 }, null],
    ['true, false and null', '{"state":{"a":true,"b":false,"c":null}}', { state: { a: true, b: false, c: null } }, null],
    [
      'numbers of every form',
      '{"state":{"n":[123,-1.25,0.5,2e10,3E-5,4e+2,0]}}',
      { state: { n: [123, -1.25, 0.5, 2e10, 3e-5, 400, 0] } },
      null,
    ],
    ['escaped quotes and backslashes inside a text', '{"state":{"note":"say \\"hi\\" \\\\"}}', { state: { note: 'say "hi" \\' } }, null],
    ['a member without its colon', '{"state":{"language":"German","hotkey" 1}}', { state: { language: 'German' } }, { message: '":" expected', line: 1, column: 40 }],
    ['a text cut after a member name', '{"state":{"language":"German","hotkey"', { state: { language: 'German' } }, { message: 'the text ends early', line: 1, column: 39 }],
    [
      'a missing comma ends the reading there',
      '{"state":{"language":"German" "themeMode":"dark"}}',
      { state: { language: 'German' } },
      { message: '"," expected', line: 1, column: 31 },
    ],
  ])('%s', (_name, text, value, fault) => {
    // Strict: a member that broke off must be missing, not read as undefined, which would lay
    // itself over the setting's default.
    expect(readJsonPrefix(text)).toStrictEqual({ value, fault });
  });
});

describe('a stored blob that cannot be read', () => {
  const whole = JSON.stringify({ state: { themeMode: 'dark', onboardingCompleted: true, transcriptions: [record(1), record(2), record(3)], language: 'German' }, version: 0 });
  // Cut inside the third record: the settings before it and two records can be read.
  const truncated = whole.slice(0, whole.indexOf('"t-3"') + 8);

  it('is kept aside as it is, while the store takes in what of it can be read', async () => {
    window.localStorage.setItem('quillo-store', truncated);
    const store = newStore();
    await settle();
    expect(store.getState()).toMatchObject({ themeMode: 'dark', onboardingCompleted: true, language: 'Auto-detect' });
    expect(store.getState().transcriptions.map((entry) => entry.id)).toEqual(['t-1', 't-2']);

    const [entry] = untoldUnreadableBlobs(window.localStorage);
    expect(entry.kept).toMatchObject({ text: truncated, salvagedSettings: 2, salvagedRecords: 2, told: false });
    expect(entry.kept.reason).toMatch(/^the text ends early at line 1, column \d+$/);
    // Nothing is written over it until this window changes something of its own.
    expect(window.localStorage.getItem('quillo-store')).toBe(truncated);

    // A second window meeting the same damage keeps no second copy.
    newStore();
    expect(keptKeys()).toEqual([entry.key]);

    store.getState().setLanguage('French');
    expect(readBlob()).toMatchObject({ version: 0, state: { themeMode: 'dark', onboardingCompleted: true, language: 'French', transcriptions: [{ id: 't-1' }, { id: 't-2' }] } });
    expect(JSON.parse(window.localStorage.getItem(entry.key) ?? '{}').text).toBe(truncated);
  });

  it('is kept aside and then replaced when it was damaged after the window read it', () => {
    window.localStorage.setItem('quillo-store', JSON.stringify({ state: { language: 'German' }, version: 0 }));
    const store = newStore();
    window.localStorage.setItem('quillo-store', truncated);
    store.getState().setThemeMode('dark');
    expect(readBlob()).toMatchObject({ version: 0, state: { themeMode: 'dark', language: 'German' } });
    expect(untoldUnreadableBlobs(window.localStorage).map((entry) => entry.kept.text)).toEqual([truncated]);
  });

  it.each([
    ['of another version', JSON.stringify({ state: { themeMode: 'dark' }, version: 1 }), { otherVersion: 1, salvagedSettings: null, reason: 'it was written by another version of Quillo (version 1)' }],
    ['damaged and of another version', '{"state":{"themeMode":"dark"},"version":3,"x', { otherVersion: 3, salvagedSettings: null }],
    ['without a settings record', JSON.stringify({ state: 'dark', version: 0 }), { reason: 'it holds no settings record', salvagedSettings: null }],
  ])('%s: the store starts from the defaults, and the blob is kept aside', (_name, text, kept) => {
    window.localStorage.setItem('quillo-store', text);
    const store = newStore();
    expect(store.getState().themeMode).toBe('light');
    store.getState().setShowWordCount(false);
    expect(readBlob()).toMatchObject({ version: 0, state: { themeMode: 'light', showWordCount: false } });
    expect(untoldUnreadableBlobs(window.localStorage).map((entry) => entry.kept)).toEqual([expect.objectContaining({ text, ...kept })]);
  });

  it('is not written over when it cannot be kept aside', () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    window.localStorage.setItem('quillo-store', truncated);
    const full = window.localStorage;
    const refusing = refusingStorage((key) => key.startsWith(UNREADABLE_BLOB_PREFIX), full);
    const store = newStore(refusing);
    store.getState().setThemeMode('light');
    expect(full.getItem('quillo-store')).toBe(truncated);
    expect(console.warn).toHaveBeenCalledWith(expect.stringMatching(/^\[settings\] Could not keep the unreadable settings aside: .*The quota has been exceeded\.$/));
    expect(store.getState().themeMode).toBe('light');
  });
});

describe('what the main window says', () => {
  const entry = (kept: Partial<KeptBlobEntry['kept']>): KeptBlobEntry => ({
    key: `${UNREADABLE_BLOB_PREFIX}x`,
    kept: { keptAt: '2025-01-01T00:00:00.000Z', reason: 'the text ends early at line 1, column 80', text: '{', salvagedSettings: 12, salvagedRecords: 1, told: false, ...kept },
  });
  it.each([
    ['what could be read', entry({}), /damaged: the text ends early at line 1, column 80\..*"quillo-store\.unreadable\.x".*nothing is written over it\. What could be read is in use \(12 settings and 1 history entry\)/],
    ['nothing could be read', entry({ salvagedSettings: 0, salvagedRecords: 0 }), /Nothing of them could be read, so Quillo started with its default settings\.$/],
    ['another version', entry({ otherVersion: 2, salvagedSettings: null, salvagedRecords: null }), /written by another version of Quillo \(version 2\), which this version cannot read\./],
  ])('%s', (_name, kept, message) => {
    expect(unreadableBlobNotice(kept).message).toMatch(message);
  });

  it.each([
    ['one setting and two entries', entry({ salvagedSettings: 1, salvagedRecords: 2 }), 'Saved settings could not be read', 'What could be read is in use (1 setting and 2 history entries); everything else is back to its default.'],
    ['as many settings as entries', entry({ salvagedSettings: 2, salvagedRecords: 2 }), 'Saved settings could not be read', 'What could be read is in use (2 settings and 2 history entries); everything else is back to its default.'],
    ['history entries alone', entry({ salvagedSettings: 0, salvagedRecords: 3 }), 'Saved settings could not be read', 'What could be read is in use (0 settings and 3 history entries); everything else is back to its default.'],
    ['no count of the history', entry({ salvagedSettings: 4, salvagedRecords: null }), 'Saved settings could not be read', 'Nothing of them could be read, so Quillo started with its default settings.'],
    ['no count of the settings', entry({ salvagedSettings: null, salvagedRecords: 4 }), 'Saved settings could not be read', 'Nothing of them could be read, so Quillo started with its default settings.'],
    ['another version', entry({ otherVersion: 0, salvagedSettings: 3, salvagedRecords: 3 }), 'Saved settings from another version', 'Quillo started with its default settings.'],
  ])('titles and counts: %s', (_name, kept, title, ending) => {
    const notice = unreadableBlobNotice(kept);
    expect(notice.title).toBe(title);
    expect(notice.message.endsWith(` ${ending}`)).toBe(true);
  });

  it('tells about each kept blob once', () => {
    window.localStorage.setItem('quillo-store', '{"state":{"themeMode":"dark"');
    newStore();
    const [first] = untoldUnreadableBlobs(window.localStorage);
    markUnreadableBlobTold(window.localStorage, first.key);
    newStore();
    expect(untoldUnreadableBlobs(window.localStorage)).toEqual([]);
    expect(JSON.parse(window.localStorage.getItem(first.key) ?? '{}')).toMatchObject({ told: true, text: '{"state":{"themeMode":"dark"' });
  });
});

describe('what is kept of a stored text', () => {
  type Row = [string, string, Record<string, unknown> | null];
  it.each<Row>([
    ['a damaged blob whose state is a list', '{"state":[1,2],"version":0,"x', { salvagedSettings: null, salvagedRecords: null }],
    [
      'a damaged blob: the keys and the history are not counted as settings',
      '{"state":{"apiKey":"gsk_x","geminiApiKey":"AIza_x","themeMode":"dark","transcriptions":[],"lang',
      { salvagedSettings: 1, salvagedRecords: 0 },
    ],
    ['a damaged blob whose history is no list', '{"state":{"themeMode":"dark","transcriptions":"none","x', { salvagedSettings: 1, salvagedRecords: 0 }],
    ['a damaged blob whose version is a text', '{"version":"0","state":{"themeMode":"dark"},"x', { salvagedSettings: 1, salvagedRecords: 0 }],
    ['a whole blob that is a list', '[1]', { reason: 'it holds no settings record', salvagedSettings: null }],
    ['a whole blob whose state is null', '{"state":null,"version":0}', { reason: 'it holds no settings record', salvagedSettings: null }],
    ['a whole blob without a version', '{"state":{"themeMode":"dark"}}', null],
  ])('%s', (_name, text, kept) => {
    window.localStorage.setItem('quillo-store', text);
    newStore();
    const entries = untoldUnreadableBlobs(window.localStorage);
    if (kept === null) expect(entries).toEqual([]);
    else expect(entries.map((entry) => entry.kept)).toEqual([expect.objectContaining({ text, told: false, ...kept })]);
    expect(entries.every((entry) => entry.kept.otherVersion === undefined)).toBe(true);
  });

  it('takes in what a damaged blob of this version holds, and nothing of one of another version', () => {
    window.localStorage.setItem('quillo-store', '{"version":0,"state":{"themeMode":"dark"},"x');
    expect(newStore().getState().themeMode).toBe('dark');
    window.localStorage.setItem('quillo-store', '{"version":"0","state":{"themeMode":"dark"},"x');
    expect(newStore().getState().themeMode).toBe('dark');
    window.localStorage.setItem('quillo-store', '{"state":{"themeMode":"dark"}}');
    expect(newStore().getState().themeMode).toBe('dark');
    window.localStorage.setItem('quillo-store', '{"version":2,"state":{"themeMode":"dark"},"x');
    expect(newStore().getState().themeMode).toBe('light');
  });

  it('keeps each damaged text under its own key, and lists the untold ones oldest first', () => {
    const found = { reason: 'r', salvaged: null };
    const storage = window.localStorage;
    expect(keepUnreadableBlob(storage, '{"a', found, new Date('2025-03-02T00:00:00Z'))).toBe(true);
    expect(keepUnreadableBlob(storage, '{"b', found, new Date('2025-03-01T00:00:00Z'))).toBe(true);
    expect(keepUnreadableBlob(storage, '{"c', found, new Date('2025-03-03T00:00:00Z'))).toBe(true);
    // Kept again later, a text keeps its first copy.
    expect(keepUnreadableBlob(storage, '{"a', found, new Date('2025-04-01T00:00:00Z'))).toBe(true);
    storage.setItem(`${UNREADABLE_BLOB_PREFIX}broken`, '{"text":');
    storage.setItem(`${UNREADABLE_BLOB_PREFIX}no-text`, JSON.stringify({ reason: 'r', keptAt: '2025-01-01T00:00:00.000Z', told: false }));
    storage.setItem(`${UNREADABLE_BLOB_PREFIX}no-reason`, JSON.stringify({ text: '{', keptAt: '2025-01-01T00:00:00.000Z', told: false }));
    storage.setItem('other-key', JSON.stringify({ text: '{', reason: 'r', keptAt: '2025-01-01T00:00:00.000Z', told: false }));

    const untold = untoldUnreadableBlobs(storage);
    expect(untold.map((entry) => [entry.kept.text, entry.kept.keptAt])).toEqual([
      ['{"b', '2025-03-01T00:00:00.000Z'],
      ['{"a', '2025-03-02T00:00:00.000Z'],
      ['{"c', '2025-03-03T00:00:00.000Z'],
    ]);
    expect(new Set(untold.map((entry) => entry.key)).size).toBe(3);

    markUnreadableBlobTold(storage, untold[1].key);
    markUnreadableBlobTold(storage, `${UNREADABLE_BLOB_PREFIX}absent`);
    expect(untoldUnreadableBlobs(storage).map((entry) => entry.kept.text)).toEqual(['{"b', '{"c']);
    expect(storage.getItem(`${UNREADABLE_BLOB_PREFIX}absent`)).toBeNull();
  });

  it('lists nothing and tells nothing where there is no storage or it refuses', () => {
    const refusing = {
      get length(): number {
        throw new DOMException('denied', 'SecurityError');
      },
      getItem() {
        throw new DOMException('denied', 'SecurityError');
      },
    } as unknown as Storage;
    expect(untoldUnreadableBlobs(undefined)).toEqual([]);
    expect(untoldUnreadableBlobs(refusing)).toEqual([]);
    expect(() => markUnreadableBlobTold(refusing, `${UNREADABLE_BLOB_PREFIX}x`)).not.toThrow();
    expect(() => markUnreadableBlobTold(undefined, `${UNREADABLE_BLOB_PREFIX}x`)).not.toThrow();
  });
});
