// Settings other than the enhancement group reach the other open windows through
// "settings:stored": the fields with their values, the keys by name only, read again from
// protected storage. Each store here stands for one window's page, with its own copy of web
// storage that another window's writes do not reach before the message does.
import { afterEach, describe, expect, it } from 'vitest';
import { installFakeBridge, removeFakeBridge, settle, type FakeBridge } from '../testing/fakeBridge';
import { makeRecord } from '../testing/settingsFixtures';
import { WindowStorages } from '../testing/windowStorages';
import { buildEnhancementSyncPayload, createEnhancementSync } from './enhancementSync';
import { SETTINGS_STORAGE_KEY } from './blob';
import { createSettingsStore, type SettingsStore } from './store';
import { SETTINGS_STORED_EVENT, createStoredSettingsSync, storedSettingsToTake } from './storedSettingsSync';
import type { SettingsState } from './types';

const KEY = 'gsk_storedSyncKey0123456789';

describe('settings stored by another window', () => {
  let bridge: FakeBridge;
  let hub: WindowStorages;
  const stops: (() => void)[] = [];

  function openWindow(): SettingsStore {
    const storage = hub.open();
    const store = createSettingsStore({ storage: () => storage });
    const id = createEnhancementSync(store).sourceId;
    stops.push(createStoredSettingsSync(store, id).listenForStoredSettings());
    return store;
  }

  async function openTwo() {
    hub = new WindowStorages();
    bridge = installFakeBridge();
    const windows = { main: openWindow(), notes: openWindow() };
    await settle();
    return windows;
  }

  afterEach(() => {
    for (const stop of stops.splice(0)) stop();
    removeFakeBridge();
  });

  type Row = [string, (state: SettingsState) => void, Partial<SettingsState>];
  it.each<Row>([
    ['the speech key saved by onboarding', (state) => state.setApiKey(KEY), { apiKey: KEY }],
    ['the speech key removed', (state) => state.setApiKey(''), { apiKey: '' }],
    ['the theme', (state) => state.setThemeMode('dark'), { themeMode: 'dark' }],
    ['the speech model and language', (state) => (state.setModel('whisper-large-v3'), state.setLanguage('French')), { model: 'whisper-large-v3', language: 'French' }],
    ['the end of onboarding', (state) => state.completeOnboarding(), { onboardingCompleted: true }],
  ])('%s reaches the other window at once, without a write of its own', async (_name, change, expected) => {
    const { main, notes } = await openTwo();
    if ('apiKey' in expected && expected.apiKey === '') {
      main.getState().setApiKey(KEY);
      await settle();
    }
    const writes = hub.writesOf(SETTINGS_STORAGE_KEY);
    const before = main.getState();
    change(before);
    const mainWrites = hub.writesOf(SETTINGS_STORAGE_KEY) - writes;
    await settle();

    expect(notes.getState()).toMatchObject(expected);
    // Only the changing window wrote: the other took the change in memory.
    expect(hub.writesOf(SETTINGS_STORAGE_KEY) - writes).toBe(mainWrites);
  });

  it.each<[string, (state: SettingsState) => void, unknown[]]>([
    ['a new dictation sends none', (state) => state.addTranscription(makeRecord(1)), []],
    ['a key sends its name alone', (state) => state.setApiKey(KEY), [{ settings: {}, keys: ['apiKey'] }]],
    ['the theme sends the field alone', (state) => state.setThemeMode('dark'), [{ settings: { themeMode: 'dark' }, keys: [] }]],
  ])('one message per stored change: %s', async (_name, change, expected) => {
    const { main } = await openTwo();
    const before = bridge.emitted.length;
    change(main.getState());
    await settle();
    const sent = bridge.emitted
      .slice(before)
      .filter((emitted) => emitted.event === SETTINGS_STORED_EVENT)
      .map((emitted) => {
        const { sourceId: _sourceId, ...message } = emitted.payload as Record<string, unknown>;
        return message;
      });
    expect(sent).toEqual(expected);
  });

  it('never carries a key itself, and a window drops its own message', async () => {
    const { main, notes } = await openTwo();
    main.getState().setApiKey(KEY);
    main.getState().setThemeMode('dark');
    await settle();

    const messages = bridge.emitted.filter((emitted) => emitted.event === SETTINGS_STORED_EVENT);
    expect(messages.length).toBeGreaterThan(0);
    expect(JSON.stringify(messages)).not.toContain(KEY);
    expect(notes.getState().apiKey).toBe(KEY);
    // The sender took nothing back from its own message: its copy is as it made it.
    expect(main.getState()).toMatchObject({ apiKey: KEY, themeMode: 'dark' });
  });

  it('leaves the history and the enhancement group to their own ways', () => {
    const own = 'window-a';
    const taken = storedSettingsToTake(
      {
        sourceId: 'window-b',
        settings: { themeMode: 'dark', transcriptions: [], groqEnhancementModel: 'm', enhancementTransforms: [], apiKey: 'x' },
        keys: ['apiKey', 'somethingElse'],
      },
      own,
    );
    expect(taken).toEqual({ settings: { themeMode: 'dark' }, keys: ['apiKey'] });
    expect(storedSettingsToTake({ sourceId: own, settings: { themeMode: 'dark' }, keys: [] }, own)).toBeNull();
    expect(storedSettingsToTake({ sourceId: 'b', settings: null, keys: [] }, own)).toBeNull();
    expect(storedSettingsToTake('not an object', own)).toBeNull();
  });

  // Taking one of these from "settings:stored" would skip the enhancement group's merge rules
  // (a deleted transform brought back) or overwrite the main window's history.
  it('leaves every field of the enhancement message to it, and the history to the main window', () => {
    const enhancement = buildEnhancementSyncPayload(createSettingsStore().getState(), 'window-b') as unknown as Record<string, unknown>;
    const fields = [...Object.keys(enhancement).filter((field) => field !== 'sourceId'), 'transcriptions'];
    for (const field of fields) {
      const taken = storedSettingsToTake({ sourceId: 'window-b', settings: { [field]: enhancement[field] ?? [], themeMode: 'dark' }, keys: [] }, 'window-a');
      expect({ field, taken }).toEqual({ field, taken: { settings: { themeMode: 'dark' }, keys: [] } });
    }
  });

  // A message from another build or a broken sender is dropped whole, never half applied.
  it.each<[string, unknown]>([
    ['no payload', null],
    ['no key list', { sourceId: 'window-b', settings: { themeMode: 'dark' } }],
    ['a key list that is no list', { sourceId: 'window-b', settings: { themeMode: 'dark' }, keys: 'apiKey' }],
    ['settings that are no record', { sourceId: 'window-b', settings: 'dark', keys: ['apiKey'] }],
    ['only what travels its own way', { sourceId: 'window-b', settings: { transcriptions: [], enhancementEnabled: true }, keys: ['notAKey'] }],
  ])('takes nothing from a message with %s', (_name, payload) => {
    expect(storedSettingsToTake(payload, 'window-a')).toBeNull();
  });
});
