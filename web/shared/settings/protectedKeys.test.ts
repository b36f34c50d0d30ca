import { afterEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge, removeFakeBridge, settle } from '../testing/fakeBridge';
import { makeRecord, readBlob, seedBlob } from '../testing/settingsFixtures';
import { buildEnhancementSyncPayload } from './enhancementSync';
import { ProtectedKeys, memoryKeyStorage, type ProtectedKeyStorage } from './protectedKeys';
import { createSettingsStore } from './store';
import type { SettingsState } from './types';

const SPEECH_KEY = 'gsk_0123456789abcdefSECRET';
const GEMINI_KEY = 'AIzaSyGeminiSECRETvalue42';

afterEach(() => {
  window.localStorage.clear();
  removeFakeBridge();
  vi.restoreAllMocks();
});

describe('protected keys', () => {
  it('reads both keys from protected storage when the store is created', async () => {
    installFakeBridge({ apiKey: SPEECH_KEY, geminiApiKey: GEMINI_KEY });
    const store = createSettingsStore();
    expect(store.getState().apiKey).toBe('');
    await settle();
    expect(store.getState()).toMatchObject({ apiKey: SPEECH_KEY, geminiApiKey: GEMINI_KEY });
    expect(store.protectedKeys.isKnown('geminiApiKey')).toBe(true);
  });

  it('moves keys an old blob holds into protected storage and rewrites the blob without them', async () => {
    const bridge = installFakeBridge({ geminiApiKey: GEMINI_KEY });
    seedBlob({ apiKey: SPEECH_KEY, geminiApiKey: '', themeMode: 'dark', transcriptions: [makeRecord(1)] });
    const store = createSettingsStore();
    expect(store.getState().apiKey).toBe(SPEECH_KEY);
    await settle();
    expect(bridge.protectedKeys.get('apiKey')).toBe(SPEECH_KEY);
    expect(store.getState()).toMatchObject({ apiKey: SPEECH_KEY, geminiApiKey: GEMINI_KEY, themeMode: 'dark' });
    const text = window.localStorage.getItem('quillo-store') ?? '';
    expect(text).not.toMatch(/apiKey|geminiApiKey|SECRET/);
    expect(readBlob().state).toMatchObject({ themeMode: 'dark', transcriptions: [expect.objectContaining({ id: 't-1' })] });
  });

  it('keeps an old key in the blob while protected storage refuses it, and names no key in the warning', async () => {
    const bridge = installFakeBridge();
    bridge.failKeyWrites = true;
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    seedBlob({ apiKey: SPEECH_KEY });
    const store = createSettingsStore();
    await settle();
    store.getState().setThemeMode('dark');
    expect(readBlob().state).toMatchObject({ apiKey: SPEECH_KEY, themeMode: 'dark' });
    expect(store.getState().apiKey).toBe(SPEECH_KEY);
    expect(warn).toHaveBeenCalled();
    expect(JSON.stringify(warn.mock.calls)).not.toContain('SECRET');
  });

  // The blob holds an earlier version's speech key, and protected storage refuses writes.
  it.each<[string, unknown, (state: SettingsState) => void, Record<string, unknown>, boolean]>([
    ['another change keeps it', SPEECH_KEY, (s) => s.setThemeMode('light'), { themeMode: 'light' }, true],
    ['a reset drops it, so that the next start does not bring it back', SPEECH_KEY, (s) => s.resetStore(), { themeMode: 'light' }, false],
    ['a key typed over it drops it', SPEECH_KEY, (s) => s.setApiKey('gsk_typed_over'), { themeMode: 'dark' }, false],
    ['one that is no text goes with any change', 42, (s) => s.setThemeMode('light'), { themeMode: 'light' }, false],
  ])('an old key in the blob while protected storage refuses keys: %s', async (_name, oldKey, act, expected, kept) => {
    const bridge = installFakeBridge();
    bridge.failKeyWrites = true;
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    seedBlob({ apiKey: oldKey, themeMode: 'dark' });
    const store = createSettingsStore();
    await settle();
    act(store.getState());
    await settle();
    const stored = readBlob().state;
    expect(stored).toMatchObject(expected);
    expect(stored.apiKey).toBe(kept ? oldKey : undefined);
    expect(JSON.stringify(stored)).not.toContain('gsk_typed_over');
  });

  it('gets its keys from its read when it takes in another window\'s setting while the read is under way', async () => {
    const bridge = installFakeBridge({ apiKey: SPEECH_KEY, geminiApiKey: GEMINI_KEY });
    const release = bridge.holdKeyReads();
    const store = createSettingsStore();
    store.getState().syncOverlayPlacement('top-center');
    store.takeStored({ settings: { themeMode: 'dark' }, keys: [] });
    release();
    await settle();
    expect(store.getState()).toMatchObject({ apiKey: SPEECH_KEY, geminiApiKey: GEMINI_KEY, overlayPlacement: 'top-center', themeMode: 'dark' });
  });

  it('lets a key set in this window win over a read that answers later', async () => {
    const bridge = installFakeBridge({ apiKey: 'gsk_stale' });
    const release = bridge.holdKeyReads();
    const store = createSettingsStore();
    store.getState().setApiKey(SPEECH_KEY);
    release();
    await settle();
    expect(store.getState().apiKey).toBe(SPEECH_KEY);
    expect(bridge.protectedKeys.get('apiKey')).toBe(SPEECH_KEY);
  });

  it('writes every key change in order, an empty key removing the stored one, and reset removes both', async () => {
    const bridge = installFakeBridge();
    const store = createSettingsStore();
    store.getState().setApiKey('gsk_a');
    store.getState().setApiKey('gsk_ab');
    store.getState().setGeminiApiKey(GEMINI_KEY);
    await settle();
    expect(Object.fromEntries(bridge.protectedKeys)).toEqual({ apiKey: 'gsk_ab', geminiApiKey: GEMINI_KEY });
    store.getState().setApiKey('');
    await settle();
    expect(bridge.protectedKeys.has('apiKey')).toBe(false);

    store.getState().addTranscription(makeRecord(1));
    store.getState().setThemeMode('dark');
    store.getState().resetStore();
    await settle();
    expect(bridge.protectedKeys.size).toBe(0);
    expect(store.getState()).toMatchObject({ apiKey: '', geminiApiKey: '', transcriptions: [], themeMode: 'light' });
    expect(store.getState().enhancementTransforms.map((transform) => transform.id)).toEqual(['polish', 'prompt-engineer', 'email-writer', 'fix-grammar', 'todo-list']);
    expect(readBlob().state).toMatchObject({ transcriptions: [], themeMode: 'light' });
  });

  it('stores a key set to the value it holds only while that value is not yet read', async () => {
    const bridge = installFakeBridge({ apiKey: SPEECH_KEY });
    const sets = () => bridge.invoked.filter(({ command }) => command === 'plugin:secure-storage|set').length;
    const release = bridge.holdKeyReads();
    const store = createSettingsStore();
    store.getState().setApiKey('');
    release();
    await settle();
    expect(bridge.protectedKeys.has('apiKey')).toBe(false);

    store.getState().setApiKey(SPEECH_KEY);
    await settle();
    store.getState().setApiKey(SPEECH_KEY);
    await settle();
    expect(sets()).toBe(1);
    expect(bridge.protectedKeys.get('apiKey')).toBe(SPEECH_KEY);
  });

  it('takes no key value another window sends, and reads the keys it names from protected storage', async () => {
    const bridge = installFakeBridge({ geminiApiKey: GEMINI_KEY });
    const store = createSettingsStore();
    await settle();
    bridge.protectedKeys.set('geminiApiKey', 'AIzaSyStoredElsewhere');
    store.takeStored({ settings: { apiKey: 'gsk_sent_along', themeMode: 'dark' }, keys: ['geminiApiKey'] });
    await settle();
    expect(store.getState()).toMatchObject({ apiKey: '', geminiApiKey: 'AIzaSyStoredElsewhere', themeMode: 'dark' });
    expect(bridge.invoked.filter(({ command }) => command !== 'plugin:secure-storage|get')).toEqual([]);
    expect(window.localStorage.getItem('quillo-store')).toBeNull();
  });

  it('keeps a key another window sent over one its own read answers later', async () => {
    const bridge = installFakeBridge({ geminiApiKey: 'AIzaSyStaleStoredKey' });
    const release = bridge.holdKeyReads();
    const store = createSettingsStore();
    const sender = createSettingsStore({ keyStorage: memoryKeyStorage() });
    sender.getState().setGeminiApiKey(GEMINI_KEY);
    store.getState().syncEnhancementState(buildEnhancementSyncPayload(sender.getState(), 'other-window'));
    release();
    await settle();
    expect(store.getState().geminiApiKey).toBe(GEMINI_KEY);
  });

  it('keeps the keys in memory only outside the desktop program', async () => {
    const store = createSettingsStore();
    store.getState().setApiKey(SPEECH_KEY);
    await settle();
    expect(store.getState().apiKey).toBe(SPEECH_KEY);
    expect(window.localStorage.getItem('quillo-store') ?? '').not.toContain('SECRET');
    expect(createSettingsStore().getState().apiKey).toBe('');
  });
});

// One window's view of its keys over a protected storage whose calls fail on demand.
describe('reading and writing the keys', () => {
  function scriptedStorage(initial: Record<string, string> = {}) {
    const values = new Map(Object.entries(initial));
    const failures: { get?: unknown; set?: unknown } = {};
    const storage: ProtectedKeyStorage & { values: Map<string, string>; failures: typeof failures; reads: number } = {
      values,
      failures,
      reads: 0,
      async get(name) {
        storage.reads += 1;
        if (failures.get !== undefined) throw failures.get;
        return values.get(name) ?? null;
      },
      async set(name, value) {
        if (failures.set !== undefined) throw failures.set;
        values.set(name, value);
      },
      async remove(name) {
        if (failures.set !== undefined) throw failures.set;
        values.delete(name);
      },
    };
    return storage;
  }

  it.each<[string, unknown, string]>([
    ['an error', new Error(`refused ${SPEECH_KEY} for now`), 'refused [key] for now'],
    ['a bare text', `locked: ${SPEECH_KEY}`, 'locked: [key]'],
  ])('a refused write reports false and logs %s without the key it would have stored', async (_name, failure, logged) => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const storage = scriptedStorage();
    storage.failures.set = failure;
    const keys = new ProtectedKeys(storage);
    const stored = vi.fn();
    keys.onStored(stored);
    await expect(keys.write('apiKey', SPEECH_KEY)).resolves.toBe(false);
    expect(warn).toHaveBeenCalledWith(`[settings] Could not store apiKey in protected storage: ${logged}`);
    expect(stored).not.toHaveBeenCalled();

    storage.failures.set = undefined;
    await expect(keys.write('apiKey', SPEECH_KEY)).resolves.toBe(true);
    expect(stored).toHaveBeenCalledExactlyOnceWith('apiKey');
  });

  it('reads a key whose read failed again only when asked, and only once', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const storage = scriptedStorage({ geminiApiKey: GEMINI_KEY });
    storage.failures.get = new Error('keyring locked');
    const keys = new ProtectedKeys(storage);
    const apply = vi.fn();
    keys.load('geminiApiKey', apply);
    await keys.settled('geminiApiKey');
    expect(warn).toHaveBeenCalledWith('[settings] Could not read geminiApiKey from protected storage: keyring locked');
    expect(apply).not.toHaveBeenCalled();
    expect(keys.isKnown('geminiApiKey')).toBe(false);

    storage.failures.get = undefined;
    keys.retryFailedLoad('geminiApiKey');
    keys.retryFailedLoad('geminiApiKey');
    await keys.settled('geminiApiKey');
    expect(apply).toHaveBeenCalledExactlyOnceWith(GEMINI_KEY);
    expect(keys.isKnown('geminiApiKey')).toBe(true);
    expect(storage.reads).toBe(2);
  });

  it('does not read a key again whose read failed once this window has set it', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const storage = scriptedStorage({ apiKey: 'gsk_old' });
    storage.failures.get = 'locked';
    const keys = new ProtectedKeys(storage);
    const apply = vi.fn();
    keys.load('apiKey', apply);
    await keys.settled('apiKey');
    storage.failures.get = undefined;
    await keys.write('apiKey', SPEECH_KEY);
    keys.retryFailedLoad('apiKey');
    await keys.settled('apiKey');
    expect(apply).not.toHaveBeenCalled();
    expect(storage.reads).toBe(1);
    expect(storage.values.get('apiKey')).toBe(SPEECH_KEY);
  });

  it('reads a key another window stored, removed as empty, and keeps what it has when that read fails', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const storage = scriptedStorage();
    const keys = new ProtectedKeys(storage);
    const apply = vi.fn();
    keys.reload('apiKey', apply);
    await keys.settled('apiKey');
    expect(apply).toHaveBeenLastCalledWith('');
    expect(keys.isKnown('apiKey')).toBe(true);

    storage.failures.get = 'locked';
    keys.reload('geminiApiKey', apply);
    await keys.settled('geminiApiKey');
    expect(apply).toHaveBeenCalledTimes(1);
    expect(keys.isKnown('geminiApiKey')).toBe(false);
    expect(warn).toHaveBeenCalledWith('[settings] Could not read geminiApiKey from protected storage: locked');
  });

  it('tells its listeners once per key that becomes known', async () => {
    const keys = new ProtectedKeys(scriptedStorage({ apiKey: SPEECH_KEY }));
    const known = vi.fn();
    keys.onKnown(known);
    keys.load('apiKey', () => {});
    await keys.settled('apiKey');
    await keys.write('apiKey', 'gsk_new');
    keys.received('apiKey');
    expect(known).toHaveBeenCalledTimes(1);
    keys.received('geminiApiKey');
    expect(known).toHaveBeenCalledTimes(2);
  });

  it('outside the desktop program reads back what this page stored, and nothing once removed', async () => {
    const keys = new ProtectedKeys(memoryKeyStorage());
    const apply = vi.fn();
    await keys.write('apiKey', SPEECH_KEY);
    keys.reload('apiKey', apply);
    await keys.settled('apiKey');
    await keys.write('apiKey', '');
    keys.reload('apiKey', apply);
    await keys.settled('apiKey');
    expect(apply.mock.calls).toEqual([[SPEECH_KEY], ['']]);
  });

  it('takes an old blob\'s key that is no text as no key, also while protected storage has not answered', async () => {
    const bridge = installFakeBridge();
    const release = bridge.holdKeyReads();
    seedBlob({ apiKey: 42, themeMode: 'dark' });
    const store = createSettingsStore();
    expect(store.getState()).toMatchObject({ apiKey: '', themeMode: 'dark' });
    release();
    await settle();
    expect(store.getState().apiKey).toBe('');
  });

  it('reads a stored value that is no text as no key', async () => {
    const bridge = installFakeBridge();
    bridge.protectedKeys.set('apiKey', 42 as unknown as string);
    const store = createSettingsStore();
    await settle();
    expect(store.getState().apiKey).toBe('');
  });
});
