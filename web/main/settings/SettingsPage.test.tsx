// The settings tab rendered over the window's store on the fake bridge, with the loopback
// providers: what the rows show and what the user's actions write.
import { createElement, useState } from 'react';
import { useShallow } from 'zustand/react/shallow';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { GENERATE_ROUTE } from '../../test-servers/gemini.mjs';
import { gate } from '../../test-servers/http.mjs';
import { MODELS_ROUTE as GROQ_MODELS_ROUTE } from '../../test-servers/groq.mjs';
import { RemoteControlProvider } from '../../shared/remote-control';
import { listenForEnhancementSync, useSettingsStore } from '../../shared/settings';
import { createEnhancementSync } from '../../shared/settings/enhancementSync';
import { createSettingsStore } from '../../shared/settings/store';
import { memoryKeyStorage } from '../../shared/settings/protectedKeys';
import { installFakeBridge, removeFakeBridge, type FakeBridge } from '../../shared/testing/fakeBridge';
import { startLoopbackServices, type LoopbackServices } from '../../shared/testing/loopbackServices';
import { MAIN_PREFERENCE_NAMES, type MainPreferenceName } from '../preferences';
import { button, field, flush, mount, press, typeInto, until, type Mounted } from '../ui/testRender';
import { SettingsPage, type SettingsPageProps } from './SettingsPage';
import { applySettingsUpdate, settingsViewOf, toggledTheme } from './settingsView';

const GEMINI_KEY = 'AIzaGeminiKey123456';
const state = () => useSettingsStore.getState();

let bridge: FakeBridge;
let services: LoopbackServices;
let page: Mounted;
let clipboard: () => Promise<string>;
let actions: string[];

// The main window's part, reduced to what the page needs.
function Host() {
  const view = useSettingsStore(useShallow((s) => settingsViewOf(s)));
  const [switches, setSwitches] = useState(() => Object.fromEntries(MAIN_PREFERENCE_NAMES.map((name) => [name, true])) as Record<MainPreferenceName, boolean>);
  const setter = (name: MainPreferenceName) => (value: boolean) => setSwitches((old) => ({ ...old, [name]: value }));
  const props: SettingsPageProps = {
    ...switches,
    setLaunchAtLogin: setter('launchAtLogin'),
    setShowOverlayBar: setter('showOverlayBar'),
    setShowInDock: setter('showInDock'),
    setDictationSounds: setter('dictationSounds'),
    setMuteMusic: setter('muteMusic'),
    setDesktopNotifications: setter('desktopNotifications'),
    setShowBadgeInMenu: setter('showBadgeInMenu'),
    settings: view,
    setSettings: (update) => applySettingsUpdate(useSettingsStore, update),
    apiKey: view.apiKey,
    handleResetApp: () => actions.push('reset'),
    handleClearHistory: () => actions.push('clear'),
    handleToggleWordCount: () => state().setShowWordCount(!state().showWordCount),
    handleToggleDarkMode: () => state().setThemeMode(toggledTheme(state().themeMode)),
    onAnalyticsEnabledChange: (value) => state().setAnalyticsEnabled(value),
    readClipboard: () => clipboard(),
  };
  return createElement(SettingsPage, props);
}

const subtitleOf = (title: string) =>
  [...page.container.querySelectorAll('div')].find((div) => div.textContent === title && div.className.includes('font-semibold'))?.nextElementSibling as HTMLElement | undefined;
const editorOf = (title: string) => subtitleOf(title)!.closest('.px-4') as HTMLElement;
const statusOf = (title: string) => editorOf(title).querySelector('[role=status]')?.textContent ?? '';

async function open() {
  page = await mount(createElement(RemoteControlProvider, { enabled: false }, createElement(Host)));
  await flush();
}

beforeAll(async () => {
  services = await startLoopbackServices({ gemini: { apiKey: GEMINI_KEY, models: [{ name: 'models/gemini-2.5-flash', supportedGenerationMethods: ['generateContent'] }] } });
});
afterAll(() => services.close());

beforeEach(async () => {
  bridge = installFakeBridge();
  state().resetStore();
  actions = [];
  clipboard = async () => '';
  await flush();
});

afterEach(async () => {
  await page?.unmount();
  removeFakeBridge();
  localStorage.clear();
  services.groq.reset();
  services.gemini.reset();
});

describe('rows', () => {
  it('has the five sections in order', async () => {
    await open();
    expect([...page.container.querySelectorAll('section h2')].map((h) => h.textContent)).toEqual([
      'General',
      'Dictation & AI',
      'Sound & Notifications',
      'API Configuration',
      'Maintenance & Advanced',
    ]);
  });

  it('marks the stored placement and changes it with one click', async () => {
    await open();
    const radios = [...page.container.querySelectorAll('[role=radiogroup][aria-label="Overlay position"] [role=radio]')];
    expect(radios.map((radio) => radio.textContent!.trim().slice(-6).trim())).toEqual(['Top', 'Left', 'Right', 'Bottom']);
    expect(radios.map((radio) => radio.getAttribute('aria-checked'))).toEqual(['false', 'false', 'false', 'true']);
    await press(radios[1]);
    expect(state().overlayPlacement).toBe('left-center');
    expect(radios.map((radio) => radio.getAttribute('aria-checked'))).toEqual(['false', 'true', 'false', 'false']);
  });

  it('without a key: the fallback models plus the saved selection, refresh disabled, the subtitle asks for a key', async () => {
    state().setModel('distil-whisper-large-v3-en');
    await open();
    const options = [...field<HTMLSelectElement>(page.container, 'Whisper model').options].map((option) => option.textContent);
    expect(options).toEqual(['Whisper Large v3 Turbo', 'Whisper Large v3', 'Distil Whisper Large V3 En · saved selection']);
    expect(subtitleOf('Whisper model')!.textContent).toBe('Add a Groq API key to fetch available speech models');
    expect(button(page.container, 'Refresh speech models from Groq').disabled).toBe(true);
    expect(subtitleOf('Groq API Key')!.textContent).toBe('Not set');
  });

  it('a ready list that lacks the speech model writes its first model', async () => {
    services.groq.answer(GROQ_MODELS_ROUTE, { json: { object: 'list', data: [{ id: 'whisper-next', created: 9 }, { id: 'whisper-large-v3', created: 1 }] } });
    state().setApiKey('gsk_test');
    await open();
    await until(() => state().model === 'whisper-next', 'the adopted model');
    expect(subtitleOf('Whisper model')!.textContent).toBe('2 speech models available from Groq');
    expect(subtitleOf('Groq API Key')!.textContent).toBe('Set');
  });

  it('a failed refresh keeps the list and shows the error as the tooltip, without the key', async () => {
    state().setApiKey('gsk_test_but_refused');
    await open();
    await until(() => subtitleOf('Whisper model')!.textContent === 'Refresh failed; showing saved speech models', 'the error subtitle');
    const tooltip = subtitleOf('Whisper model')!.title;
    expect(tooltip).toContain('Invalid API Key');
    expect(page.container.innerHTML).not.toContain('gsk_test_but_refused');
  });

  it('offers Auto-detect and the 100 languages and writes the choice', async () => {
    await open();
    const select = field<HTMLSelectElement>(page.container, 'Audio language');
    expect(select.options).toHaveLength(101);
    await typeInto(select, 'Welsh');
    expect(state().language).toBe('Welsh');
    expect(subtitleOf('Audio language')!.textContent).toBe('Welsh');
  });

  it('switch subtitles follow their values', async () => {
    await open();
    expect(subtitleOf('Dark mode')!.textContent).toBe('Disabled theme');
    await press(field(page.container, 'Dark mode'));
    expect(state().themeMode).toBe('dark');
    expect(subtitleOf('Dark mode')!.textContent).toBe('Enabled theme');
    await press(field(page.container, 'Word count'));
    expect(subtitleOf('Word count')!.textContent).toBe('Hidden in history column');
    await press(field(page.container, 'Share privacy-preserving usage analytics'));
    expect(subtitleOf('Share privacy-preserving usage analytics')!.textContent).toMatch(/^Shared with Google Analytics/);
  });

  it('reset and clear go to the main window', async () => {
    await open();
    await press(button(page.container, 'Reset App'));
    await press(button(page.container, 'Delete All'));
    expect(actions).toEqual(['reset', 'clear']);
  });
});

describe('key editors', () => {
  it('paste puts only the key into the field; a refused clipboard says so', async () => {
    await open();
    clipboard = async () => 'token gsk_from_clip trailing';
    await press(button(editorOf('Groq API Key'), 'Paste'));
    await flush();
    expect(field(editorOf('Groq API Key'), 'Groq API Key').value).toBe('gsk_from_clip');
    clipboard = () => Promise.reject(new DOMException('no', 'NotAllowedError'));
    await press(button(editorOf('Groq API Key'), 'Paste'));
    await flush();
    expect(statusOf('Groq API Key')).toBe('Clipboard access was blocked.');
    expect(state().apiKey).toBe('');
  });

  it('a Groq test in flight still saves after the field was edited', async () => {
    const release = gate();
    services.groq.answer(GROQ_MODELS_ROUTE, { json: { object: 'list', data: [{ id: 'whisper-large-v3-turbo' }] }, until: release.until });
    await open();
    const input = field(editorOf('Groq API Key'), 'Groq API Key');
    await typeInto(input, 'gsk_test');
    await press(button(editorOf('Groq API Key'), 'Test & Save'));
    expect(button(editorOf('Groq API Key'), 'Testing').disabled).toBe(true);
    await services.groq.waitForRequests(1);
    await typeInto(input, 'gsk_edited');
    expect(statusOf('Groq API Key')).toBe('');
    release.open();
    await until(() => statusOf('Groq API Key').startsWith('Groq key verified'), 'the verdict');
    expect(state().apiKey).toBe('gsk_test');
    expect(input.value).toBe('gsk_edited');
  });

  it('a passed Gemini test reaches another window with key and model in one message', async () => {
    const other = createSettingsStore({ keyStorage: memoryKeyStorage() });
    const otherSync = createEnhancementSync(other, 'notes-window');
    const stopOther = otherSync.listenForEnhancementSync();
    const stopMine = listenForEnhancementSync();
    await open();
    const before = bridge.emitted.length;
    await typeInto(field(editorOf('Gemini API Key'), 'Gemini API Key'), ` ${GEMINI_KEY} `);
    await press(button(editorOf('Gemini API Key'), 'Test & Save'));
    await until(() => statusOf('Gemini API Key') === 'Gemini key verified. Found 1 text models.', 'the Gemini verdict');
    await flush();
    const sent = bridge.emitted.slice(before).filter((entry) => entry.event === 'enhancement:sync');
    expect(sent).toHaveLength(1);
    expect(other.getState()).toMatchObject({ geminiApiKey: GEMINI_KEY, geminiEnhancementModel: 'gemini-2.5-flash' });
    expect(services.gemini.requests.at(-1)!.route).toBe(GENERATE_ROUTE);
    expect(page.container.innerHTML).not.toContain(GEMINI_KEY);
    expect(subtitleOf('Gemini API Key')!.textContent).toBe('AIzaGem...3456');
    stopOther();
    stopMine();
  });
});
