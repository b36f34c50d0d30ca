// The settings page's derived texts and choices: model pickers, languages, the policy row, and
// the updater that writes only changed fields.
import { describe, expect, it } from 'vitest';
import { groqFallbackCatalog, type ModelOption } from '../../shared/models';
import { createSettingsStore } from '../../shared/settings/store';
import { policySubtitle } from './maintenance';
import { AUDIO_LANGUAGE_OPTIONS, enhancementModelSubtitle, modelToAdopt, pickerOptions, refreshDisabled, speechModelSubtitle } from './modelPickers';
import { applySettingsUpdate, toggledTheme } from './settingsView';

const option = (model: string): ModelOption => ({ model, label: model, provider: 'groq' });

describe('model pickers', () => {
  it.each([
    ['loading', 3, 'Fetching speech models from Groq...', true],
    ['missing-key', 2, 'Add a Groq API key to fetch available speech models', true],
    ['error', 3, 'Refresh failed; showing saved speech models', false],
    ['ready', 3, '3 speech models available from Groq', false],
    ['idle', 2, '2 speech models available from Groq', false],
  ] as const)('speech subtitle while %s', (status, shown, subtitle, disabled) => {
    expect(speechModelSubtitle(status, shown)).toBe(subtitle);
    expect(refreshDisabled(status)).toBe(disabled);
  });

  it.each([
    ['loading', 'Gemini', 'Fetching models from Gemini...'],
    ['missing-key', 'Gemini', 'gemini-x · add a Gemini API key to fetch models'],
    ['error', 'Groq', 'gemini-x · refresh failed; showing saved models'],
    ['ready', 'Groq', '4 models available from Groq'],
  ] as const)('enhancement subtitle while %s', (status, provider, subtitle) => {
    expect(enhancementModelSubtitle(status, provider, 'gemini-x', 4)).toBe(subtitle);
  });

  it('shows a saved selection missing from the fallback list as an extra last entry', () => {
    const shown = pickerOptions(groqFallbackCatalog().transcriptionModels, 'distil-whisper-large-v3-en', 'groq');
    expect(shown.map((entry) => entry.label)).toEqual(['Whisper Large v3 Turbo', 'Whisper Large v3', 'Distil Whisper Large V3 En · saved selection']);
    expect(pickerOptions(groqFallbackCatalog().transcriptionModels, 'whisper-large-v3', 'groq')).toHaveLength(2);
  });

  it.each([
    ['ready, the model missing', 'ready', ['a', 'b'], 'z', 'a'],
    ['ready, the model listed', 'ready', ['a', 'b'], 'b', null],
    ['ready, an empty list', 'ready', [], 'z', null],
    ['a fallback list while the key is missing', 'missing-key', ['a'], 'z', null],
    ['an error keeping the old list', 'error', ['a'], 'z', null],
    ['loading', 'loading', ['a'], 'z', null],
  ] as const)('adopts a model when %s', (_name, status, ids, selected, adopted) => {
    expect(modelToAdopt({ status }, ids.map(option), selected)).toBe(adopted);
  });

  it('offers Auto-detect and then the 100 languages in table order', () => {
    expect(AUDIO_LANGUAGE_OPTIONS).toHaveLength(101);
    expect(AUDIO_LANGUAGE_OPTIONS.slice(0, 3)).toEqual(['Auto-detect', 'Afrikaans', 'Albanian']);
    expect(new Set(AUDIO_LANGUAGE_OPTIONS).size).toBe(101);
  });
});

describe('remote policy row', () => {
  const at = new Date(2026, 2, 5, 9, 7).getTime();
  it.each([
    [{ action: 'allow', title: 'ignored' }, null, 'Allowed. Last checked Not checked yet'],
    [{ action: 'soft_update_prompt', title: 'Update available' }, null, 'Update available. Last checked Not checked yet'],
    [{ action: 'maintenance_block' }, null, 'Policy active. Last checked Not checked yet'],
  ] as const)('%j', (evaluation, checked, subtitle) => {
    expect(policySubtitle(evaluation, checked)).toBe(subtitle);
  });

  it('names month, day, hour and minute of the last check', () => {
    const subtitle = policySubtitle({ action: 'allow' }, at);
    expect(subtitle).toMatch(/^Allowed\. Last checked .*Mar.*5.*09.*07/);
  });
});

describe('settings updater', () => {
  it('writes only the fields that changed', () => {
    const store = createSettingsStore({ storage: () => undefined, keyStorage: { get: async () => null, set: async () => {}, remove: async () => {} } });
    const before = store.getState();
    const calls: string[] = [];
    store.subscribe((state, previous) => {
      for (const key of ['showWordCount', 'themeMode', 'model', 'language', 'apiKey'] as const) if (state[key] !== previous[key]) calls.push(key);
    });
    applySettingsUpdate(store, (view) => ({ ...view, audioLanguage: 'German', whisperModel: view.whisperModel }));
    applySettingsUpdate(store, (view) => ({ ...view }));
    expect(calls).toEqual(['language']);
    expect(store.getState().model).toBe(before.model);
  });

  it.each([
    ['light', 'dark'],
    ['dark', 'light'],
    ['sepia', 'light'],
  ])('dark mode toggles %s to %s', (mode, next) => {
    expect(toggledTheme(mode)).toBe(next);
  });
});
