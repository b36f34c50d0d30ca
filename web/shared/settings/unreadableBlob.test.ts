// A blob that cannot be read: what of it is read, where it is kept, that nothing writes over it,
// and what the main window says about it.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { settle } from '../testing/fakeBridge';
import { makeRecord, readBlob } from '../testing/settingsFixtures';
import { readJsonPrefix } from './jsonPrefix';
import { memoryKeyStorage } from './protectedKeys';
import { createSettingsStore } from './store';
import { UNREADABLE_BLOB_PREFIX, markUnreadableBlobTold, unreadableBlobNotice, untoldUnreadableBlobs, type KeptBlobEntry } from './unreadableBlob';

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
  ])('%s', (_name, text, value, fault) => {
    expect(readJsonPrefix(text)).toEqual({ value, fault });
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

  it.each([
    ['of another version', JSON.stringify({ state: { themeMode: 'dark' }, version: 1 }), { otherVersion: 1, salvagedSettings: null }],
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
    const refusing = new Proxy(full, {
      get(target, property) {
        if (property === 'setItem')
          return (key: string, value: string) => {
            if (key.startsWith(UNREADABLE_BLOB_PREFIX)) throw new DOMException('The quota has been exceeded.', 'QuotaExceededError');
            target.setItem(key, value);
          };
        const value = Reflect.get(target, property);
        return typeof value === 'function' ? value.bind(target) : value;
      },
    });
    const store = newStore(refusing);
    store.getState().setThemeMode('light');
    expect(full.getItem('quillo-store')).toBe(truncated);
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
