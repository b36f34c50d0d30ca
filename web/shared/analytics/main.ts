// What the main window's page does with analytics beyond queueing: the start and every switch of
// the opt-in, the product activation, screen views and the notes window's actions.
import { isInsideApp, listen, type UnlistenFn } from '../bridge';
import { loadLocalVersionInfo } from '../remote-control';
import { useSettingsStore } from '../settings';
import { applyAnalyticsConsent, isAnalyticsRunning, trackAnalyticsEvent } from './client';

export const PRODUCT_ACTIVATED_KEY = 'quillo.analytics.product_activated';
export const LAST_CONSENTED_VERSION_KEY = 'quillo.analytics.last_consented_version';

export type AnalyticsConsentSource = 'onboarding' | 'settings';

let consentSource: AnalyticsConsentSource = 'settings';
let lastHandled: boolean | undefined;
let latestSwitch = 0;
let appStartedSent = false;

// The onboarding flow's and the settings page's switches call this before they set
// `analyticsEnabled`, so the consent event names the control that made the change.
export function setAnalyticsConsentSource(source: AnalyticsConsentSource): void {
  consentSource = source;
}

function storage(action: () => string | null | void): string | null {
  try {
    return action() ?? null;
  } catch {
    return null;
  }
}

// Runs once at page start with the stored value and on every change of `analyticsEnabled`; a
// value equal to the last one handled is ignored. A page start never counts as a switch.
export async function handleAnalyticsSetting(value: boolean): Promise<void> {
  if (value === lastHandled) return;
  const switchedOnNow = lastHandled === false && value;
  lastHandled = value;
  const mine = ++latestSwitch;
  const source = consentSource;
  consentSource = 'settings';
  const [running, version] = await Promise.all([applyAnalyticsConsent(value), loadLocalVersionInfo()]);
  if (mine !== latestSwitch || !running) return;
  if (switchedOnNow) trackAnalyticsEvent('analytics_consent_granted', { source });
  if (appStartedSent) return;
  appStartedSent = true;
  trackAnalyticsEvent('app_started', { app_version: version.versionName, platform: version.platform });
  if (version.versionName === 'unknown') return;
  const previous = storage(() => localStorage.getItem(LAST_CONSENTED_VERSION_KEY));
  storage(() => localStorage.setItem(LAST_CONSENTED_VERSION_KEY, version.versionName));
  if (previous && previous !== version.versionName) {
    trackAnalyticsEvent('app_updated', { from_version: previous, to_version: version.versionName, platform: version.platform });
  }
}

// After every successful dictation. Marked as sent only while the client runs, so an opt-in whose
// SDK never loaded does not lose the event for good.
export function recordProductActivation(): void {
  if (!useSettingsStore.getState().analyticsEnabled || !isAnalyticsRunning()) return;
  if (storage(() => localStorage.getItem(PRODUCT_ACTIVATED_KEY)) === '1') return;
  storage(() => localStorage.setItem(PRODUCT_ACTIVATED_KEY, '1'));
  trackAnalyticsEvent('product_activated', { activation_source: 'dictation' });
}

export type MainScreen = 'home' | 'shortcuts' | 'transforms' | 'settings' | 'help';

let lastScreen: MainScreen | null = null;

// The main window's shell calls this when its tab changes, onboarding completes or the
// document's visibility changes.
export function reportScreenView(state: { activeTab: MainScreen; onboardingCompleted: boolean; hidden: boolean }): void {
  if (!state.onboardingCompleted || state.hidden) {
    lastScreen = null;
    return;
  }
  if (state.activeTab === lastScreen) return;
  lastScreen = state.activeTab;
  trackAnalyticsEvent('screen_view', { firebase_screen: state.activeTab, firebase_screen_class: 'main' });
}

// For as long as the page lives: each notes-window action becomes "note_action_completed".
export async function listenForNotesActions(): Promise<UnlistenFn | null> {
  if (!isInsideApp()) return null;
  try {
    return await listen<{ action?: unknown; outcome?: unknown }>('notes:action', ({ payload }) => {
      trackAnalyticsEvent('note_action_completed', { action: payload?.action, outcome: payload?.outcome });
    });
  } catch {
    return null;
  }
}

// The main window's start: the stored opt-in handled once, then every change; the notes listener.
export function startMainAnalytics(): () => void {
  void handleAnalyticsSetting(useSettingsStore.getState().analyticsEnabled);
  const unsubscribe = useSettingsStore.subscribe((state) => void handleAnalyticsSetting(state.analyticsEnabled));
  const notes = listenForNotesActions();
  return () => {
    unsubscribe();
    void notes.then((unlisten) => unlisten?.());
  };
}
