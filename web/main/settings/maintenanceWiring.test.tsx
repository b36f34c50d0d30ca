// Clearing and resetting from the settings tab of the main window's root component: the real
// dictation controller over a fake native side, the window's store, the recordings database
// (fake-indexeddb) and the switches.
import 'fake-indexeddb/auto';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { makeRecord } from '../../shared/testing/settingsFixtures';
import { createHarness, memoryStorage, type Harness } from '../dictation/controllerHarness';
import { loadRecordingAudio, saveRecordingAudio } from '../dictation/recordedAudioStore';
import { MAIN_PREFERENCE_NAMES, createMainPreferencesStore, type MainPreferencesStore } from '../preferences';
import { mountMainWindow, type MainWindowProbe } from '../ui/mountMainWindow';
import { button, flush, press, until, type Mounted } from '../ui/testRender';

let harness: Harness;
let preferences: MainPreferencesStore;
let page: Mounted;
let probe: MainWindowProbe;
let storage: Storage;

const dialog = () => page.container.querySelector<HTMLElement>('[role=alertdialog]');
const recentTexts = () => harness.native.calls.filter((call) => call.command === 'set_recent_transcription').map((call) => call.args?.text);

beforeEach(async () => {
  harness = createHarness({ onboardingCompleted: true });
  storage = memoryStorage();
  preferences = createMainPreferencesStore(storage);
  const state = harness.settings.getState();
  state.addTranscription(makeRecord(2, { text: 'older' }));
  state.addTranscription(makeRecord(1, { text: 'newest' }));
  state.setThemeMode('dark');
  await saveRecordingAudio('t-1', 'UklGRg==', 'audio/wav');
  await saveRecordingAudio('t-2', 'UklGRg==', 'audio/wav');
  preferences.getState().set('showInDock', false);
  preferences.getState().set('muteMusic', false);
  ({ page, probe } = await mountMainWindow(harness, preferences));
  await flush();
  await press(button(page.container, /^Settings/));
});

afterEach(async () => {
  await page.unmount();
  localStorage.clear();
});

describe('clear transcriptions', () => {
  it('cancel keeps everything', async () => {
    await press(button(page.container, 'Delete All'));
    expect(dialog()!.textContent).toContain('Clear Transcriptions');
    await press(button(dialog()!, 'Cancel'));
    expect(dialog()).toBeNull();
    expect(harness.settings.getState().transcriptions).toHaveLength(2);
    expect(await loadRecordingAudio('t-1')).not.toBeNull();
  });

  it('confirm empties the history and the recordings, and the recent transcription becomes null', async () => {
    await until(() => recentTexts().includes('newest'), 'the start-up push');
    await press(button(page.container, 'Delete All'));
    await press(button(dialog()!, 'Delete All'));
    expect(dialog()).toBeNull();
    expect(harness.settings.getState().transcriptions).toEqual([]);
    await until(() => recentTexts().at(-1) === null, 'the cleared recent transcription');
    expect(await loadRecordingAudio('t-1')).toBeNull();
    expect(await loadRecordingAudio('t-2')).toBeNull();
  });
});

describe('reset app', () => {
  it('cancel changes nothing', async () => {
    await press(button(page.container, 'Reset App'));
    await press(button(dialog()!, 'Cancel'));
    expect(harness.settings.getState()).toMatchObject({ onboardingCompleted: true, themeMode: 'dark' });
    expect(preferences.getState().values.showInDock).toBe(false);
    expect(probe.broadcasts).toBe(0);
  });

  it('confirm: the store reset in one broadcast, the recordings gone, every switch on, the onboarding at step 1', async () => {
    localStorage.setItem('quillo.analytics.product_activated', '1');
    await press(button(page.container, 'Reset App'));
    await press(button(dialog()!, 'Reset App'));
    await flush();
    expect(probe.broadcasts).toBe(1);
    expect(harness.settings.getState()).toMatchObject({ onboardingCompleted: false, themeMode: 'light', transcriptions: [], analyticsEnabled: false });
    expect(localStorage.getItem('quillo.analytics.product_activated')).toBeNull();
    expect(MAIN_PREFERENCE_NAMES.every((name) => preferences.getState().values[name])).toBe(true);
    expect(localStorage.getItem('quillo_show_in_dock')).toBe('true');
    await until(() => harness.native.calls.some((call) => call.command === 'set_main_taskbar_visibility' && call.args?.show === true), 'the taskbar push');
    expect(await loadRecordingAudio('t-1')).toBeNull();
    await until(() => recentTexts().at(-1) === null, 'the cleared recent transcription');
    expect(page.container.textContent).toContain('Step 1 of 2');
    expect(page.container.textContent).toContain('Personalize your Quillo');
  });
});
