import { afterEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge, removeFakeBridge, settle } from '../testing/fakeBridge';
import { makeRecord, readBlob, seedBlob } from '../testing/settingsFixtures';
import { createSettingsStore } from './store';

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

  it('keeps the keys in memory only outside the desktop program', async () => {
    const store = createSettingsStore();
    store.getState().setApiKey(SPEECH_KEY);
    await settle();
    expect(store.getState().apiKey).toBe(SPEECH_KEY);
    expect(window.localStorage.getItem('quillo-store') ?? '').not.toContain('SECRET');
    expect(createSettingsStore().getState().apiKey).toBe('');
  });
});
