// What the main window hands the settings page: the store view and its updater, the switches,
// and the actions whose effects outlive the tab (consent, theme, word count, clear, reset).
import { useCallback, useMemo } from 'react';
import { useStore } from 'zustand';
import { useShallow } from 'zustand/react/shallow';
import { applyAnalyticsConsent, setAnalyticsConsentSource, type AnalyticsConsentSource } from '../../shared/analytics';
import type { SettingsStore } from '../../shared/settings/store';
import { clearRecordingAudio } from '../dictation/recordedAudioStore';
import { MAIN_PREFERENCE_NAMES, type MainPreferenceSwitches, type MainPreferencesStore } from '../preferences';
import type { ConfirmRequest } from '../shell/ConfirmDialog';
import type { MainTab } from '../shell/pages';
import { clearHistoryRequest, resetAppRequest } from './maintenance';
import type { SettingsPageProps } from './SettingsPage';
import { applySettingsUpdate, settingsViewOf, toggledTheme } from './settingsView';

export interface SettingsPageWiring {
  store: SettingsStore;
  switches: MainPreferenceSwitches;
  preferences: MainPreferencesStore;
  applyAndBroadcast(change: () => void): void;
  requestConfirm(request: ConfirmRequest | null): void;
  clearTestText(): void;
  restartOnboarding(): void;
  selectTab(tab: MainTab): void;
}

// The consent switch of either page: the source first, so the consent event names it.
export function analyticsSwitch(store: SettingsStore, source: AnalyticsConsentSource) {
  return (enabled: boolean) => {
    setAnalyticsConsentSource(source);
    store.getState().setAnalyticsEnabled(enabled);
  };
}

export function useSettingsPageProps(wiring: SettingsPageWiring): SettingsPageProps {
  const { store, switches, preferences, applyAndBroadcast, requestConfirm, clearTestText, restartOnboarding, selectTab } = wiring;
  const settings = useStore(store, useShallow(settingsViewOf));
  const close = useCallback(() => requestConfirm(null), [requestConfirm]);
  const setSettings = useCallback((update: Parameters<SettingsPageProps['setSettings']>[0]) => applySettingsUpdate(store, update), [store]);

  const handleClearHistory = useCallback(
    () => requestConfirm(clearHistoryRequest({ clearAllTranscriptions: () => store.getState().clearAllTranscriptions(), clearRecordingAudio, close })),
    [store, requestConfirm, close],
  );

  const handleResetApp = useCallback(
    () =>
      requestConfirm(
        resetAppRequest({
          setAnalyticsEnabled: applyAnalyticsConsent,
          storage: globalThis.localStorage,
          resetStoreAndBroadcast: () => applyAndBroadcast(() => store.getState().resetStore()),
          clearRecordingAudio,
          clearTestText,
          resetPreferences: () => MAIN_PREFERENCE_NAMES.forEach((name) => preferences.getState().set(name, true)),
          restartOnboarding,
          selectHomeTab: () => selectTab('home'),
          close,
        }),
      ),
    [store, preferences, applyAndBroadcast, requestConfirm, clearTestText, restartOnboarding, selectTab, close],
  );

  return useMemo(
    () => ({
      ...switches,
      settings,
      setSettings,
      apiKey: settings.apiKey,
      handleResetApp,
      handleClearHistory,
      handleToggleWordCount: () => store.getState().setShowWordCount(!store.getState().showWordCount),
      handleToggleDarkMode: () => store.getState().setThemeMode(toggledTheme(store.getState().themeMode)),
      onAnalyticsEnabledChange: analyticsSwitch(store, 'settings'),
    }),
    [switches, settings, setSettings, handleResetApp, handleClearHistory, store],
  );
}
