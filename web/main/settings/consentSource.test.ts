// The consent switches of the settings page and the onboarding name themselves in the consent
// event: the source is set before the store's flag changes, which the main window hands on.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createSettingsStore } from '../../shared/settings/store';
import { memoryKeyStorage } from '../../shared/settings/protectedKeys';

const logged: string[] = [];

async function freshAnalytics() {
  vi.resetModules();
  const analytics = await import('../../shared/analytics');
  analytics.configureAnalytics({
    project: { apiKey: 'A'.repeat(39), projectId: 'quillo-test', appId: '1:2:web:3', measurementId: 'G-TEST' },
    loadSdk: async () => ({
      isSupported: async () => true,
      getApps: () => [],
      initializeApp: (_config: unknown, name: string) => ({ name }),
      initializeAnalytics: () => ({}),
      getAnalytics: () => ({}),
      setConsent: () => {},
      setAnalyticsCollectionEnabled: () => {},
      logEvent: (_analytics: unknown, name: string, params: Record<string, unknown>) => void logged.push(`${name} ${JSON.stringify(params)}`),
    }),
  });
  const { analyticsSwitch } = await import('./useSettingsPageProps');
  return { analytics, analyticsSwitch };
}

beforeEach(() => {
  logged.length = 0;
  localStorage.clear();
});
afterEach(() => vi.restoreAllMocks());

describe('consent source', () => {
  it.each(['settings', 'onboarding'] as const)('a switch on from %s names it', async (source) => {
    const { analytics, analyticsSwitch } = await freshAnalytics();
    const store = createSettingsStore({ keyStorage: memoryKeyStorage() });
    const handled: Promise<void>[] = [analytics.handleAnalyticsSetting(store.getState().analyticsEnabled)];
    store.subscribe((state) => void handled.push(analytics.handleAnalyticsSetting(state.analyticsEnabled)));
    analyticsSwitch(store, source)(true);
    await Promise.all(handled);
    await analytics.flushAnalyticsQueue();
    expect(logged).toContain(`analytics_consent_granted {"source":"${source}"}`);
  });
});
