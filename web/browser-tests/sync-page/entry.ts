// A page that holds the settings store as every window does and listens for the enhancement
// sync and the other stored settings; the browser test drives it through window.settingsPage.
import { applyAndBroadcast, listenForSettingsChanges, useSettingsStore, type SettingsState } from '../../shared/settings';

declare global {
  interface Window {
    settingsPage: {
      state(): SettingsState;
      keysRead(): boolean;
      applyAndBroadcast(change: (state: SettingsState) => void): void;
      change(change: (state: SettingsState) => void): void;
    };
  }
}

listenForSettingsChanges();

window.settingsPage = {
  state: () => useSettingsStore.getState(),
  keysRead: () => useSettingsStore.protectedKeys.isKnown('geminiApiKey'),
  applyAndBroadcast: (change) => applyAndBroadcast(() => change(useSettingsStore.getState())),
  change: (change) => change(useSettingsStore.getState()),
};
document.body.dataset.ready = 'true';
