// Clearing the history and resetting the application, with the real settings store on the fake
// bridge: the order of the steps, and what another window keeps afterwards.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { createEnhancementSync } from '../../shared/settings/enhancementSync';
import { createSettingsStore, defaultSettings, type SettingsStore } from '../../shared/settings/store';
import { installFakeBridge, removeFakeBridge, settle, type FakeBridge } from '../../shared/testing/fakeBridge';
import { makeRecord } from '../../shared/testing/settingsFixtures';
import { PRODUCT_ACTIVATED_KEY } from '../../shared/analytics/main';
import { clearHistoryRequest, resetAppRequest } from './maintenance';

let bridge: FakeBridge;

function openWindow() {
  const store = createSettingsStore();
  const sync = createEnhancementSync(store);
  const stop = sync.listenForEnhancementSync();
  return { store, sync, stop };
}

function seed(store: SettingsStore) {
  const state = store.getState();
  state.addTranscription(makeRecord(1));
  state.setGeminiApiKey('AIzaGeminiKey');
  state.addCustomEnhancementTransform({ name: 'Mine', description: '', prompt: 'Do it' });
  state.setThemeMode('dark');
  state.completeOnboarding();
}

afterEach(() => {
  removeFakeBridge();
  localStorage.clear();
  vi.restoreAllMocks();
});

describe('clear transcriptions', () => {
  it('empties the history and the recordings, then closes', async () => {
    bridge = installFakeBridge();
    const { store } = openWindow();
    seed(store);
    const steps: string[] = [];
    const request = clearHistoryRequest({
      clearAllTranscriptions: () => (store.getState().clearAllTranscriptions(), steps.push('history')),
      clearRecordingAudio: async () => void steps.push('audio'),
      close: () => steps.push('close'),
    });
    expect(request).toMatchObject({ title: 'Clear Transcriptions', confirmText: 'Delete All', isDestructive: true });
    expect(request.message).toBe('Are you sure you want to delete all saved transcriptions? This cannot be undone.');
    expect(steps).toEqual([]);
    request.onConfirm();
    expect(steps).toEqual(['history', 'audio', 'close']);
    expect(store.getState().transcriptions).toEqual([]);
  });
});

describe('reset app', () => {
  function resetDeps(store: SettingsStore, sync: ReturnType<typeof createEnhancementSync>, steps: string[]) {
    return {
      setAnalyticsEnabled: async (value: false) => void steps.push(`analytics ${value}`),
      storage: { removeItem: (key: string) => (localStorage.removeItem(key), steps.push(`remove ${key}`)) },
      resetStoreAndBroadcast: () => sync.applyAndBroadcast(() => (store.getState().resetStore(), steps.push('store'))),
      clearRecordingAudio: async () => void steps.push('audio'),
      clearTestText: () => steps.push('test text'),
      resetPreferences: () => steps.push('preferences'),
      restartOnboarding: () => steps.push('step 1'),
      selectHomeTab: () => steps.push('home'),
      close: () => steps.push('close'),
    };
  }

  it('does nothing until confirmed, then runs every step in order', async () => {
    bridge = installFakeBridge();
    const { store, sync } = openWindow();
    seed(store);
    await settle();
    localStorage.setItem(PRODUCT_ACTIVATED_KEY, '1');
    const steps: string[] = [];
    const request = resetAppRequest(resetDeps(store, sync, steps));
    expect(request).toMatchObject({ title: 'Reset App', confirmText: 'Reset App', isDestructive: true });
    expect(request.message).toBe('Are you sure you want to reset application settings and start personalization over?');
    expect(steps).toEqual([]);
    request.onConfirm();
    expect(steps).toEqual(['analytics false', `remove ${PRODUCT_ACTIVATED_KEY}`, 'store', 'audio', 'test text', 'preferences', 'step 1', 'home', 'close']);
    expect(localStorage.getItem(PRODUCT_ACTIVATED_KEY)).toBeNull();
    const { transcriptions, onboardingCompleted, themeMode, enhancementTransforms, geminiApiKey } = store.getState();
    const defaults = defaultSettings();
    expect({ transcriptions, onboardingCompleted, themeMode, enhancementTransforms, geminiApiKey }).toEqual({
      transcriptions: [],
      onboardingCompleted: false,
      themeMode: 'light',
      enhancementTransforms: defaults.enhancementTransforms,
      geminiApiKey: '',
    });
  });

  it("clears another window's transforms and Gemini key, so its next message cannot bring them back", async () => {
    bridge = installFakeBridge();
    const main = openWindow();
    const overlay = openWindow();
    seed(main.store);
    main.sync.broadcastEnhancementState();
    await settle();
    expect(overlay.store.getState().enhancementTransforms).toHaveLength(6);
    expect(overlay.store.getState().geminiApiKey).toBe('AIzaGeminiKey');

    resetAppRequest(resetDeps(main.store, main.sync, [])).onConfirm();
    await settle();
    expect(overlay.store.getState().enhancementTransforms).toHaveLength(5);
    expect(overlay.store.getState().geminiApiKey).toBe('');

    overlay.sync.applyAndBroadcast(() => overlay.store.getState().setEnhancementEnabled(true));
    await settle();
    expect(main.store.getState().enhancementTransforms).toHaveLength(5);
    expect(main.store.getState().geminiApiKey).toBe('');
    expect(bridge.protectedKeys.get('geminiApiKey') ?? '').toBe('');
  });
});
