// Several windows hold their own copy of the store over one blob: each copy here stands for one
// window's page.
import { afterEach, describe, expect, it } from 'vitest';
import { installFakeBridge, removeFakeBridge, settle, type FakeBridge } from '../testing/fakeBridge';
import { makeRecord, readBlob, seedBlob, storedIds } from '../testing/settingsFixtures';
import { WindowStorages } from '../testing/windowStorages';
import { SETTINGS_STORAGE_KEY, persistedSettings } from './blob';
import { BUILTIN_TRANSFORMS } from './constants';
import { createEnhancementSync, type EnhancementSync } from './enhancementSync';
import { memoryKeyStorage } from './protectedKeys';
import { createSettingsStore, type SettingsStore } from './store';
import type { OverlayPlacement } from './types';

const openWindow = () => createSettingsStore({ keyStorage: memoryKeyStorage() });

afterEach(() => window.localStorage.clear());

describe('windows writing one blob', () => {
  it('lose nothing of each other\'s changes when they write alternately', () => {
    const main = openWindow();
    const notes = openWindow();
    main.getState().setThemeMode('dark');
    notes.getState().setLanguage('French');
    main.getState().addTranscription(makeRecord(2));
    notes.getState().addTranscription(makeRecord(1));
    main.getState().setOverlayPlacement('top-center');
    notes.getState().selectEnhancementTransform('fix-grammar');
    main.getState().updateTranscription('t-2', { text: 'edited in main' });
    notes.getState().setShowWordCount(false);

    const reopened = openWindow().getState();
    expect(reopened).toMatchObject({
      themeMode: 'dark',
      language: 'French',
      overlayPlacement: 'top-center',
      activeEnhancementTransformId: 'fix-grammar',
      enhancementMode: 'fix-grammar',
      showWordCount: false,
    });
    expect(reopened.transcriptions.map((record) => [record.id, record.text])).toEqual([
      ['t-1', 'text 1'],
      ['t-2', 'edited in main'],
    ]);
  });

  it('merge the history by record id and keep what another window removed removed', () => {
    seedBlob({ transcriptions: [makeRecord(1), makeRecord(2), makeRecord(3)] });
    const main = openWindow();
    const overlay = openWindow();

    main.getState().deleteTranscription('t-2');
    overlay.getState().updateTranscription('t-2', { status: 'failed', error: 'retry failed' });
    overlay.getState().addTranscription(makeRecord(0));
    expect(storedIds()).toEqual(['t-0', 't-1', 't-3']);
    overlay.getState().updateTranscription('t-2', { text: 'again' });
    expect(storedIds()).toEqual(['t-0', 't-1', 't-3']);

    main.getState().dismissTranscription('t-1');
    overlay.getState().setThemeMode('dark');
    expect(storedIds()).toEqual(['t-0', 't-3']);
    main.getState().recoverTranscription('t-1');
    expect(storedIds()).toEqual(['t-0', 't-1', 't-3']);

    main.getState().updateTranscription('t-3', { text: 'from main' });
    overlay.getState().updateTranscription('t-0', { text: 'from overlay' });
    expect((readBlob().state.transcriptions as { text: string }[]).map((record) => record.text)).toEqual(['from overlay', 'text 1', 'from main']);
  });

  it('do not undo a reset with a stale copy', () => {
    seedBlob({ themeMode: 'dark', language: 'German', transcriptions: [makeRecord(1), makeRecord(2)], hiddenEnhancementTransformIds: ['todo-list'] });
    const main = openWindow();
    const notes = openWindow();
    main.getState().resetStore();

    notes.getState().setGroqEnhancementModel('openai/gpt-oss-20b');
    notes.getState().updateTranscription('t-1', { text: 'stale edit' });
    expect(readBlob().state).toMatchObject({ themeMode: 'light', language: 'Auto-detect', transcriptions: [], hiddenEnhancementTransformIds: [], groqEnhancementModel: 'openai/gpt-oss-20b' });

    notes.getState().addTranscription(makeRecord(0));
    expect(storedIds()).toEqual(['t-0']);
  });
});

// Each window's page holds its own copy of web storage, which learns another window's write a
// moment later, often after an event sent at the same time: `deliver` is that moment.
describe('windows whose copies of web storage lag behind each other', () => {
  const GEMINI_KEY = 'AIzaSyResetMeSECRET0123';
  const userTransform = { id: 'u-shout', name: 'Shout', description: 'd', mode: 'custom', builtin: false, prompt: 'Capitals.', showInOverlayMenu: true };
  const lived = {
    onboardingCompleted: true,
    themeMode: 'dark',
    language: 'German',
    overlayPlacement: 'left-center',
    // Out of time order, as a clock set back leaves them: a window's write puts them in order.
    transcriptions: [makeRecord(2), makeRecord(1)].map(({ audioBase64: _audio, ...record }) => record),
    enhancementTransforms: [...BUILTIN_TRANSFORMS, userTransform],
    activeEnhancementTransformId: 'u-shout',
    hiddenEnhancementTransformIds: ['todo-list'],
    enhancementProvider: 'gemini',
  };

  interface Window {
    store: SettingsStore;
    sync: EnhancementSync;
  }
  let hub: WindowStorages;
  let bridge: FakeBridge;
  const stops: (() => void)[] = [];

  function openWindow(): Window {
    const storage = hub.open();
    const store = createSettingsStore({ storage: () => storage });
    const sync = createEnhancementSync(store);
    stops.push(sync.listenForEnhancementSync());
    return { store, sync };
  }

  async function openThree() {
    hub = new WindowStorages();
    hub.seed(SETTINGS_STORAGE_KEY, JSON.stringify({ state: lived, version: 0 }));
    bridge = installFakeBridge({ geminiApiKey: GEMINI_KEY });
    const windows = { main: openWindow(), overlay: openWindow(), notes: openWindow() };
    await settle();
    return windows;
  }

  // The main window sends the placement to the overlay on every change.
  const placementSent = (overlay: Window, placement: OverlayPlacement) => overlay.store.getState().syncOverlayPlacement(placement);

  afterEach(() => {
    for (const stop of stops.splice(0)) stop();
    removeFakeBridge();
  });

  it('a reset is written once, stays applied in every window and is what the next start reads', async () => {
    const { main, overlay, notes } = await openThree();
    const before = hub.writesOf(SETTINGS_STORAGE_KEY);

    main.sync.applyAndBroadcast(() => main.store.getState().resetStore());
    placementSent(overlay, main.store.getState().overlayPlacement);
    await settle();
    hub.deliver();

    expect(hub.writesOf(SETTINGS_STORAGE_KEY) - before).toBe(1);
    const fresh = { ...persistedSettings(createSettingsStore({ storage: () => undefined }).getState()) };
    expect(hub.storedJson(SETTINGS_STORAGE_KEY)).toEqual({ state: fresh, version: 0 });
    expect(bridge.protectedKeys.has('geminiApiKey')).toBe(false);
    for (const window of [overlay, notes]) {
      expect(window.store.getState()).toMatchObject({ enhancementTransforms: BUILTIN_TRANSFORMS, activeEnhancementTransformId: 'polish', geminiApiKey: '', enhancementProvider: 'groq' });
    }

    // The other windows' own later changes bring nothing of the old state back.
    overlay.sync.applyAndBroadcast(() => overlay.store.getState().setEnhancementEnabled(true));
    hub.deliver();
    notes.sync.applyAndBroadcast(() => notes.store.getState().selectEnhancementTransform('fix-grammar'));
    await settle();
    hub.deliver();
    const restarted = openWindow().store.getState();
    expect(restarted).toMatchObject({ onboardingCompleted: false, themeMode: 'light', language: 'Auto-detect', overlayPlacement: 'bottom-center', transcriptions: [], geminiApiKey: '' });
    expect(restarted).toMatchObject({ enhancementEnabled: true, activeEnhancementTransformId: 'fix-grammar', enhancementTransforms: BUILTIN_TRANSFORMS });
  });

  type Windows = Awaited<ReturnType<typeof openThree>>;
  type Row = [string, (windows: Windows) => void, Record<string, unknown>];
  it.each<Row>([
    [
      'main changes the language and the placement, which the overlay takes in',
      ({ main, overlay }) => {
        main.store.getState().setLanguage('French');
        main.store.getState().setOverlayPlacement('top-center');
        placementSent(overlay, 'top-center');
      },
      { language: 'French', overlayPlacement: 'top-center' },
    ],
    [
      'main changes the theme, then a transform that the others take in',
      ({ main }) => {
        main.store.getState().setThemeMode('light');
        main.sync.applyAndBroadcast(() => main.store.getState().deleteCustomEnhancementTransform('u-shout'));
      },
      { themeMode: 'light', activeEnhancementTransformId: 'polish', deletedEnhancementTransformIds: ['u-shout'] },
    ],
    [
      'main adds a dictation, then turns enhancement on',
      ({ main }) => {
        main.store.getState().addTranscription(makeRecord(0));
        main.sync.applyAndBroadcast(() => main.store.getState().setEnhancementEnabled(true));
      },
      { enhancementEnabled: true, transcriptions: [expect.objectContaining({ id: 't-0' }), expect.objectContaining({ id: 't-1' }), expect.objectContaining({ id: 't-2' })] },
    ],
    [
      'the overlay chooses a transform',
      ({ overlay }) => overlay.sync.applyAndBroadcast(() => overlay.store.getState().selectEnhancementTransform('email-writer')),
      { activeEnhancementTransformId: 'email-writer', enhancementMode: 'email-writer' },
    ],
    [
      'the notes window chooses a provider and model',
      ({ notes }) =>
        notes.sync.applyAndBroadcast(() => {
          notes.store.getState().setEnhancementProvider('groq');
          notes.store.getState().setGroqEnhancementModel('llama-3.3-70b');
        }),
      { enhancementProvider: 'groq', groqEnhancementModel: 'llama-3.3-70b' },
    ],
  ])('a setting survives the writes of the other two windows: %s', async (_name, change, expected) => {
    const windows = await openThree();
    change(windows);
    await settle();
    hub.deliver();
    // Then the user works in each of the three windows in turn.
    windows.overlay.sync.applyAndBroadcast(() => windows.overlay.store.getState().setTransformOverlayVisible('todo-list', true));
    await settle();
    hub.deliver();
    windows.notes.sync.applyAndBroadcast(() => windows.notes.store.getState().setGeminiEnhancementModel('gemini-3.5-pro'));
    await settle();
    hub.deliver();
    windows.main.store.getState().setShowWordCount(false);
    hub.deliver();

    expect(hub.storedJson(SETTINGS_STORAGE_KEY).state).toMatchObject({ ...expected, hiddenEnhancementTransformIds: [], geminiEnhancementModel: 'gemini-3.5-pro', showWordCount: false });
    expect(openWindow().store.getState()).toMatchObject({ ...expected, hiddenEnhancementTransformIds: [], geminiEnhancementModel: 'gemini-3.5-pro', showWordCount: false });
  });

  it('a window that only took in other windows\' changes writes nothing, its keys included', async () => {
    const { main, overlay, notes } = await openThree();
    const before = hub.writes.length;
    const keyWrites = () => bridge.invoked.filter(({ command }) => command !== 'plugin:secure-storage|get').length;
    const keysBefore = keyWrites();

    main.sync.applyAndBroadcast(() => main.store.getState().setGeminiApiKey('AIzaSyNewKeySECRET4567'));
    main.store.getState().setOverlayPlacement('right-center');
    placementSent(overlay, 'right-center');
    await settle();

    // Main (opened first) alone wrote; the key never goes into the blob.
    expect(hub.writes.slice(before).map((write) => write.writer)).toEqual([0, 0]);
    expect(hub.storedItem(SETTINGS_STORAGE_KEY)).toContain('"overlayPlacement":"right-center"');
    expect(keyWrites() - keysBefore).toBe(1);
    expect(notes.store.getState().geminiApiKey).toBe('AIzaSyNewKeySECRET4567');
    expect(overlay.store.getState()).toMatchObject({ geminiApiKey: 'AIzaSyNewKeySECRET4567', overlayPlacement: 'right-center' });
  });
});
