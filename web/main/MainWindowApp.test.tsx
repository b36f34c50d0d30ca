// MainWindowApp's effects on the shared fake bridge: the start-up pushes in their order, each
// later push only on its own input, the listeners, and analytics through the real client over
// a stand-in of the analytics SDK.
import 'fake-indexeddb/auto';
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { AnalyticsSdk } from '../shared/analytics';
import { HOTKEY_SETTINGS } from '../shared/hotkeys/settings';
import { RemoteControlProvider } from '../shared/remote-control';
import { createEnhancementSync } from '../shared/settings';
import { installFakeBridge, removeFakeBridge, settle, type FakeBridge } from '../shared/testing/fakeBridge';
import { fakeShortcutSetters } from '../shared/testing/fakeShortcutSetters';
import { createHarness, type Harness } from './dictation/controllerHarness';
import { MainWindowApp, chooseMainView } from './MainWindowApp';
import { createMainPreferencesStore, type MainPreferencesStore } from './preferences';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

// The seven shortcut setters in table order.
const SHORTCUT_SETTERS = HOTKEY_SETTINGS.map((row) => row.command);
const STARTUP_COMMANDS = new Set([
  'get_local_version_info',
  'check_accessibility_permission',
  'request_accessibility_permission',
  'set_input_device',
  'set_launch_at_login',
  ...SHORTCUT_SETTERS,
  'show_overlay',
  'hide_overlay',
  'set_main_taskbar_visibility',
  'set_recent_transcription',
]);

let bridge: FakeBridge;
let root: Root | null;
let h: Harness;
let preferences: MainPreferencesStore;
let sequence: string[];
let preparedSounds: boolean[];
let logged: { name: string; params: unknown }[];
let analytics: typeof import('../shared/analytics');

function fakeSdk(): AnalyticsSdk {
  return {
    isSupported: async () => true,
    getApps: () => [],
    initializeApp: (_config, name) => ({ name }),
    initializeAnalytics: () => ({}),
    getAnalytics: () => ({}),
    setConsent: () => undefined,
    setAnalyticsCollectionEnabled: () => undefined,
    logEvent: (_analytics, name, params) => void logged.push({ name, params }),
  };
}

beforeEach(async () => {
  localStorage.clear();
  bridge = installFakeBridge();
  sequence = [];
  logged = [];
  preparedSounds = [];
  const native = fakeShortcutSetters();
  bridge.commands = {
    ...native.commands,
    get_local_version_info: () => ({ platform: 'windows', versionName: '1.0.4', buildCode: 104 }),
    check_accessibility_permission: () => true,
  };
  for (const command of [...STARTUP_COMMANDS].filter((name) => !bridge.commands[name])) bridge.commands[command] = () => null;
  bridge.commands['plugin:window|is_maximized'] = () => false;
  vi.resetModules();
  analytics = await import('../shared/analytics');
  analytics.configureAnalytics({
    project: { apiKey: 'analytics-key', projectId: 'quillo', appId: 'app', measurementId: 'G-TEST' },
    loadSdk: async () => fakeSdk(),
  });
  h = createHarness();
});

afterEach(async () => {
  await act(async () => root?.unmount());
  root = null;
  removeFakeBridge();
  document.documentElement.removeAttribute('data-theme');
});

async function mount(setup: () => void = () => {}) {
  setup();
  preferences = createMainPreferencesStore();
  const recorded = (command: string, args?: Record<string, unknown>) => {
    if (STARTUP_COMMANDS.has(command)) sequence.push(command);
    return window.__QUILLO_IPC__!.invoke(command, args ?? {});
  };
  const emit = async (event: string, payload: unknown) => {
    sequence.push(`emit ${event}`);
    await window.__QUILLO_IPC__!.emit(event, payload);
  };
  const mainAnalytics = {
    handleSetting: analytics.handleAnalyticsSetting,
    reportScreen: analytics.reportScreenView,
    listenForNotesActions: analytics.listenForNotesActions,
    track: analytics.trackAnalyticsEvent,
  };
  document.body.innerHTML = '<div id="root"></div>';
  root = createRoot(document.getElementById('root')!);
  await act(async () =>
    root!.render(
      <RemoteControlProvider enabled={false}>
        <MainWindowApp
          controller={h.controller}
          store={h.settings}
          preferences={preferences}
          invoke={recorded}
          emit={emit}
          analytics={mainAnalytics}
          startEnhancementSync={createEnhancementSync(h.settings).listenForEnhancementSync}
          prepareSounds={(enabled) => void preparedSounds.push(enabled)}
        />
      </RemoteControlProvider>,
    ),
  );
  await act(settle);
}

const argsOf = (command: string) => bridge.invoked.filter((call) => call.command === command).map((call) => call.args);
const click = (element: Element | null) => act(async () => (element as HTMLElement).click());
const button = (name: string) => [...document.querySelectorAll('button')].find((element) => element.textContent === name || element.getAttribute('aria-label') === name) ?? null;

describe('start-up', () => {
  it('on empty storage: every step once, in order, and all seven switches written as "true"', async () => {
    await mount();
    expect(sequence).toEqual([
      'get_local_version_info',
      'check_accessibility_permission',
      'set_launch_at_login',
      ...SHORTCUT_SETTERS,
      'emit overlay:placement-changed',
      'show_overlay',
      'set_main_taskbar_visibility',
      'set_recent_transcription',
    ]);
    expect(argsOf('set_recent_transcription')).toEqual([{ text: null }]);
    expect(document.documentElement.dataset.theme).toBe('light');
    expect(Object.keys(localStorage).filter((key) => key.startsWith('quillo_')).map((key) => [key, localStorage.getItem(key)])).toHaveLength(7);
    expect(Object.entries(localStorage).filter(([key]) => key.startsWith('quillo_')).every(([, value]) => value === 'true')).toBe(true);
    expect(document.body.textContent).not.toContain('Backend initializing...');
  });

  it('a stored microphone is pushed after the accessibility check; stored switches and a stored recent text are pushed as they read', async () => {
    await mount(() => {
      h.settings.getState().setSelectedMicrophone('USB Mic');
      h.settings.getState().addTranscription({ id: 'a', text: 'older', duration: '0:01', durationSeconds: 1, words: 1, createdAt: new Date().toISOString(), status: 'success' });
      h.settings.getState().addTranscription({ id: 'b', text: '', duration: '0:01', durationSeconds: 1, words: 0, createdAt: new Date().toISOString(), status: 'failed' });
      h.settings.getState().setThemeMode('dark');
      localStorage.setItem('quillo_show_overlay_bar', 'false');
      localStorage.setItem('quillo_dictation_sounds', 'yes');
    });
    expect(sequence.slice(0, 4)).toEqual(['get_local_version_info', 'check_accessibility_permission', 'set_input_device', 'set_launch_at_login']);
    expect(argsOf('set_input_device')).toEqual([{ name: 'USB Mic' }]);
    expect(sequence).toContain('hide_overlay');
    expect(sequence).not.toContain('show_overlay');
    expect(localStorage.getItem('quillo_dictation_sounds')).toBe('true');
    expect(argsOf('set_recent_transcription')).toEqual([{ text: 'older' }]);
    expect(document.documentElement.dataset.theme).toBe('dark');
  });

  it('afterwards only the changed input is pushed: one shortcut, one switch, the placement, the theme', async () => {
    await mount();
    sequence.length = 0;
    const hotkey = { label: 'Ctrl + Alt + K', code: 'KeyK', ctrl: true, alt: true, shift: false, meta: false };
    await act(async () => h.settings.getState().setNotesHotkey(hotkey));
    await act(async () => preferences.getState().set('showInDock', false));
    await act(async () => h.settings.getState().setOverlayPlacement('left-center'));
    await act(async () => h.settings.getState().setThemeMode('dark'));
    await act(async () => h.settings.getState().setShowWordCount(false));
    await act(settle);
    expect(sequence).toEqual(['set_notes_shortcut', 'set_main_taskbar_visibility', 'emit overlay:placement-changed']);
    expect(argsOf('set_main_taskbar_visibility').at(-1)).toEqual({ show: false });
    expect(localStorage.getItem('quillo_show_in_dock')).toBe('false');
    expect(document.documentElement.dataset.theme).toBe('dark');
  });

  it('the cues are made ready at start while sounds are on, and again when they are switched on', async () => {
    await mount();
    expect(preparedSounds).toEqual([true]);
    await act(async () => preferences.getState().set('dictationSounds', false));
    await act(async () => preferences.getState().set('dictationSounds', true));
    expect(preparedSounds).toEqual([true, false, true]);
  });

  it('desktop notifications on and not yet asked: the permission is asked once at start; switched off, never', async () => {
    const requestPermission = vi.fn(async () => 'granted' as const);
    vi.stubGlobal('Notification', { permission: 'default', requestPermission });
    await mount();
    expect(requestPermission).toHaveBeenCalledTimes(1);
    await act(async () => root!.unmount());
    localStorage.setItem('quillo_desktop_notifications', 'false');
    await mount();
    expect(requestPermission).toHaveBeenCalledTimes(1);
    vi.unstubAllGlobals();
  });

  it('a microphone chosen in the overlay is stored and pushed once; the same name again changes nothing', async () => {
    await mount();
    await act(() => bridge.emittedVia('audio:device-changed', { name: 'Headset' }));
    await act(() => bridge.emittedVia('audio:device-changed', { name: 'Headset' }));
    await act(settle);
    expect(h.settings.getState().selectedMicrophone).toBe('Headset');
    expect(argsOf('set_input_device')).toEqual([{ name: 'Headset' }]);
  });

  it('a refused accessibility check asks, then confirming opens the settings and closes the dialog', async () => {
    bridge.commands.check_accessibility_permission = () => false;
    bridge.commands.open_accessibility_settings = () => null;
    await mount();
    expect(sequence).toContain('request_accessibility_permission');
    expect(document.querySelector('[role="alertdialog"]')?.textContent).toContain('Accessibility access needed');
    await click(button('Open Settings'));
    expect(argsOf('open_accessibility_settings')).toHaveLength(1);
    expect(document.querySelector('[role="alertdialog"]')).toBeNull();
  });

  it('a refused start-up shortcut keeps its record and shows the refusal on its row', async () => {
    await mount(() => h.settings.getState().setHotkey({ label: 'F5', code: 'F5', ctrl: false, alt: false, shift: false, meta: false }));
    await click(button('Shortcuts'));
    const row = document.querySelector('[data-shortcut-row="dictation"]')!;
    expect(row.querySelector('[role="alert"]')?.textContent).toBe('Choose at least one modifier key.');
    expect(row.querySelector('button')?.textContent).toBe('F5');
  });

  it('after unmounting, a listen that resolves late is removed and nothing more is pushed', async () => {
    await mount();
    await act(async () => root!.unmount());
    root = null;
    await settle();
    for (const event of ['audio:device-changed', 'overlay:action', 'notes:action', 'enhancement:sync']) expect(bridge.listenerCount(event)).toBe(0);
    const before = bridge.invoked.length;
    h.settings.getState().setSelectedMicrophone('Late');
    await settle();
    expect(bridge.invoked.length).toBe(before);
  });

  it('"open-history" from the overlay selects home and brings the window forward', async () => {
    await mount();
    await click(button('Help'));
    expect(document.body.textContent).toContain('Help & Guide');
    await act(() => bridge.emittedVia('overlay:action', { action: 'open-history' }));
    await act(settle);
    expect(document.body.textContent).toContain('No transcriptions yet');
    expect(h.native.calls.some((call) => call.command === 'focus_main')).toBe(true);
  });
});

describe('analytics', () => {
  it('on at start: app_started once and no consent; off and on again: the consent, no second app_started', async () => {
    localStorage.setItem('quillo.analytics.last_consented_version', '1.0.3');
    await mount(() => h.settings.getState().setAnalyticsEnabled(true));
    await act(settle);
    expect(logged.map((entry) => entry.name)).toEqual(['screen_view', 'app_started', 'app_updated']);
    expect(logged[2].params).toEqual({ from_version: '1.0.3', to_version: '1.0.4', platform: 'windows' });
    await act(async () => h.settings.getState().setAnalyticsEnabled(false));
    await act(async () => h.settings.getState().setAnalyticsEnabled(true));
    await act(settle);
    expect(logged.slice(3).map((entry) => entry.name)).toEqual(['analytics_consent_granted']);
  });

  it('an unknown version: app_started with "unknown", no app_updated and the last version left alone', async () => {
    bridge.commands.get_local_version_info = () => {
      throw 'Version information is unavailable';
    };
    localStorage.setItem('quillo.analytics.last_consented_version', '1.0.3');
    await mount(() => h.settings.getState().setAnalyticsEnabled(true));
    await act(settle);
    expect(logged.filter((entry) => entry.name !== 'screen_view')).toEqual([{ name: 'app_started', params: { app_version: 'unknown', platform: 'web' } }]);
    expect(localStorage.getItem('quillo.analytics.last_consented_version')).toBe('1.0.3');
  });

  it('a newer value applied while a switch is under way wins: switching on and off at once sends nothing', async () => {
    await mount();
    await act(async () => {
      h.settings.getState().setAnalyticsEnabled(true);
      h.settings.getState().setAnalyticsEnabled(false);
    });
    await act(settle);
    expect(logged).toEqual([]);
  });

  it('screen views follow the tab, and the window becoming visible again reports the tab again', async () => {
    await mount(() => h.settings.getState().setAnalyticsEnabled(true));
    await act(settle);
    await click(button('Shortcuts'));
    await click(button('Shortcuts'));
    const visibility = vi.spyOn(document, 'visibilityState', 'get').mockReturnValue('hidden');
    await act(async () => document.dispatchEvent(new Event('visibilitychange')));
    visibility.mockReturnValue('visible');
    await act(async () => document.dispatchEvent(new Event('visibilitychange')));
    await act(settle);
    const screens = logged.filter((entry) => entry.name === 'screen_view').map((entry) => (entry.params as { firebase_screen: string }).firebase_screen);
    expect(screens).toEqual(['home', 'shortcuts', 'shortcuts']);
    visibility.mockRestore();
  });

  it('a notes window action becomes note_action_completed; "Notes" in the sidebar records notes_opened', async () => {
    bridge.commands.open_notes_window = () => null;
    await mount(() => h.settings.getState().setAnalyticsEnabled(true));
    await act(() => bridge.emittedVia('notes:action', { action: 'create', outcome: 'success' }));
    await click(button('Notes'));
    await act(settle);
    expect(logged.filter((entry) => entry.name !== 'screen_view' && entry.name !== 'app_started')).toEqual([
      { name: 'note_action_completed', params: { action: 'create', outcome: 'success' } },
      { name: 'notes_opened', params: { source: 'sidebar' } },
    ]);
  });
});

describe('what the window shows', () => {
  it.each([
    [true, true, 'blocked'],
    [true, false, 'blocked'],
    [false, true, 'shell'],
    [false, false, 'onboarding'],
  ] as const)('blocked %s, onboarding complete %s: %s', (blocked, complete, view) => {
    expect(chooseMainView(blocked, complete)).toBe(view);
  });
});
