// The settings page's view of five store fields and the updater that writes back only the
// fields an update changed.
import type { SettingsStore } from '../../shared/settings/store';
import type { SettingsState, ThemeMode } from '../../shared/settings/types';

export interface SettingsView {
  showWordCount: boolean;
  themeMode: ThemeMode;
  whisperModel: string;
  audioLanguage: string;
  apiKey: string;
}

export type SettingsUpdate = (view: SettingsView) => SettingsView;

export function settingsViewOf(state: Pick<SettingsState, 'showWordCount' | 'themeMode' | 'model' | 'language' | 'apiKey'>): SettingsView {
  return { showWordCount: state.showWordCount, themeMode: state.themeMode, whisperModel: state.model, audioLanguage: state.language, apiKey: state.apiKey };
}

export function applySettingsUpdate(store: SettingsStore, update: SettingsUpdate): void {
  const state = store.getState();
  const before = settingsViewOf(state);
  const after = update(before);
  if (after.showWordCount !== before.showWordCount) state.setShowWordCount(after.showWordCount);
  if (after.themeMode !== before.themeMode) state.setThemeMode(after.themeMode);
  if (after.whisperModel !== before.whisperModel) state.setModel(after.whisperModel);
  if (after.audioLanguage !== before.audioLanguage) state.setLanguage(after.audioLanguage);
  if (after.apiKey !== before.apiKey) state.setApiKey(after.apiKey);
}

export const toggledTheme = (mode: string): ThemeMode => (mode === 'light' ? 'dark' : 'light');
