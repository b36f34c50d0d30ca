// The analytics client with a stand-in SDK (the real one needs the tag host): the opt-in, the
// queue's bounds and age, the filter, batches, generations and the main window's start events.
// Each case loads the modules afresh, as a page load does.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { gate } from '../../test-servers/http.mjs';
import { installFakeBridge, removeFakeBridge } from '../testing/fakeBridge';
import type { AnalyticsSdk } from './index';

type Analytics = typeof import('./index');

const project = { apiKey: 'A'.repeat(39), projectId: 'quillo-test', appId: '1:2:web:3', measurementId: 'G-TEST' };

interface FakeSdk extends AnalyticsSdk {
  logged: { name: string; params: Record<string, unknown> }[];
  initialized: unknown[];
  consents: Record<string, string>[];
  collection: boolean[];
  supported: boolean;
  failLogAt: number | null;
}

function fakeSdk(): FakeSdk {
  const apps: { name: string }[] = [];
  const sdk: FakeSdk = {
    logged: [],
    initialized: [],
    consents: [],
    collection: [],
    supported: true,
    failLogAt: null,
    isSupported: async () => sdk.supported,
    getApps: () => apps,
    initializeApp: (_config, name) => {
      const app = { name };
      apps.push(app);
      return app;
    },
    initializeAnalytics: (_app, options) => {
      sdk.initialized.push(options);
      return { analytics: true };
    },
    getAnalytics: () => ({ analytics: true }),
    setConsent: (consent) => void sdk.consents.push({ ...consent }),
    setAnalyticsCollectionEnabled: (_analytics, on) => void sdk.collection.push(on),
    logEvent: (_analytics, name, params) => {
      if (sdk.failLogAt === sdk.logged.length) {
        sdk.failLogAt = null;
        throw new Error('SDK failed');
      }
      sdk.logged.push({ name, params });
    },
  };
  return sdk;
}

let analytics: Analytics;
let sdk: FakeSdk;
let sdkLoads: number;
let loadGate: Promise<unknown> | null;

async function freshPage() {
  vi.resetModules();
  analytics = await import('./index');
  sdkLoads = 0;
  analytics.configureAnalytics({
    project,
    loadSdk: async () => {
      sdkLoads += 1;
      if (loadGate) await loadGate;
      return sdk;
    },
  });
}

const names = () => sdk.logged.map((entry) => entry.name);

beforeEach(async () => {
  vi.useFakeTimers();
  localStorage.clear();
  sdk = fakeSdk();
  loadGate = null;
  await freshPage();
});
afterEach(() => {
  vi.useRealTimers();
  removeFakeBridge();
});

describe('analytics queue', () => {
  it('while off, nothing is queued and the SDK is not loaded', async () => {
    analytics.trackAnalyticsEvent('dictation_started', { origin: 'live' });
    await analytics.flushAnalyticsQueue();
    expect(await analytics.applyAnalyticsConsent(false)).toBe(false);
    await vi.runAllTimersAsync();
    expect(sdkLoads).toBe(0);
    expect(await analytics.applyAnalyticsConsent(true)).toBe(true);
    await vi.runAllTimersAsync();
    expect(sdk.logged).toEqual([]);
  });

  it('the 101st entry drops the oldest', async () => {
    await analytics.applyAnalyticsConsent(true);
    for (let i = 0; i < 101; i += 1) analytics.trackAnalyticsEvent('notes_opened', { source: 'sidebar', n: i });
    analytics.trackAnalyticsEvent('screen_view', {});
    await vi.runAllTimersAsync();
    expect(sdk.logged).toHaveLength(100);
    expect(sdk.logged.at(-1)).toEqual({ name: 'screen_view', params: { firebase_screen: 'unknown', firebase_screen_class: 'desktop' } });
  });

  it('the size bound drops the oldest, and stops at an empty queue', async () => {
    await analytics.applyAnalyticsConsent(true);
    const big = (letter: string, length: number) => letter.repeat(length);
    analytics.trackAnalyticsEvent(big('a', 30_000));
    analytics.trackAnalyticsEvent(big('b', 30_000));
    analytics.trackAnalyticsEvent(big('c', 30_000));
    analytics.trackAnalyticsEvent(big('d', 70_000));
    analytics.trackAnalyticsEvent('notes_opened', { source: 'sidebar' });
    await vi.runAllTimersAsync();
    expect(names().map((name) => name[0] + name.length)).toEqual(['n12']);

    analytics.trackAnalyticsEvent(big('a', 30_000));
    analytics.trackAnalyticsEvent(big('b', 30_000));
    analytics.trackAnalyticsEvent(big('c', 30_000));
    await vi.runAllTimersAsync();
    expect(names().slice(1).map((name) => name[0])).toEqual(['b', 'c']);
  });

  it.each([
    [60_000, ['notes_opened']],
    [60_001, []],
  ])('an entry %i ms old at flush time is sent: %j', async (age, sent) => {
    await analytics.applyAnalyticsConsent(true);
    analytics.trackAnalyticsEvent('notes_opened', { source: 'sidebar' });
    vi.setSystemTime(Date.now() + age);
    await vi.runAllTimersAsync();
    expect(names()).toEqual(sent);
  });

  it('sends batches of 20; an SDK failure drops the rest of its batch', async () => {
    await analytics.applyAnalyticsConsent(true);
    sdk.failLogAt = 4;
    for (let i = 1; i <= 25; i += 1) analytics.trackAnalyticsEvent('notes_opened', { source: 'sidebar', n: i });
    await vi.runAllTimersAsync();
    expect(sdk.logged).toHaveLength(4);
    analytics.trackAnalyticsEvent('notes_opened', { source: 'recent' });
    await vi.runAllTimersAsync();
    expect(sdk.logged.slice(4).map((entry) => entry.params.source)).toEqual(['sidebar', 'sidebar', 'sidebar', 'sidebar', 'sidebar', 'recent']);
  });

  it('without the project settings, analytics stays off', async () => {
    analytics.configureAnalytics({ project: null });
    expect(await analytics.applyAnalyticsConsent(true)).toBe(false);
    expect(analytics.isAnalyticsRunning()).toBe(false);
    expect(sdkLoads).toBe(0);
  });
});

describe('analytics filter', () => {
  it.each([
    ['latency at the upper bound', 'transcription_finished', { latency_ms: 600_000 }, { latency_ms: 600_000 }],
    ['latency above it', 'transcription_finished', { latency_ms: 600_001 }, {}],
    ['negative latency', 'transcription_finished', { latency_ms: -1 }, {}],
    ['latency as text', 'transcription_finished', { latency_ms: '5' }, {}],
    ['an allowed provider', 'transcription_started', { provider: 'groq' }, { provider: 'groq' }],
    ['an unknown provider', 'transcription_started', { provider: 'acme' }, {}],
    ['a 120-character model', 'transcription_started', { model: 'm'.repeat(120) }, { model: 'm'.repeat(120) }],
    ['a 121-character model', 'transcription_started', { model: 'm'.repeat(121) }, {}],
    ['a boolean compared as text', 'dictation_completed', { pasted: true }, { pasted: true }],
    ['a parameter the event does not carry', 'notes_opened', { source: 'sidebar', text: 'dictated words' }, { source: 'sidebar' }],
    ['an absent value', 'notes_opened', { source: undefined }, {}],
    ['an unknown event', 'custom_event', { source: 'sidebar' }, {}],
  ])('%s', (_case, name, params, kept) => {
    expect(analytics.filterAnalyticsParams(name, params)).toEqual(kept);
  });

  it.each([
    [5, '0_5s'],
    [5.5, '6_15s'],
    [60, '31_60s'],
    [61, 'over_60s'],
    [-1, 'unknown'],
    [Number.NaN, 'unknown'],
  ])('durationBucket(%d) is %s', (seconds, bucket) => {
    expect(analytics.durationBucket(seconds)).toBe(bucket);
  });

  it.each([
    [new Error('The request was aborted'), 'cancelled'],
    ['Invalid API key', 'configuration'],
    [new Error('Microphone access denied'), 'permission'],
    [new Error('Failed to fetch'), 'network'],
    [new Error('Unsupported audio format'), 'input_or_model'],
    [undefined, 'unknown'],
  ])('analyticsErrorCode(%s) is %s', (error, code) => {
    expect(analytics.analyticsErrorCode(error)).toBe(code);
  });
});

describe('analytics switch and start', () => {
  beforeEach(() => {
    const bridge = installFakeBridge();
    bridge.commands.get_local_version_info = () => ({ platform: 'windows', versionName: '1.0.4', buildCode: 104 });
  });

  it('a page start with the opt-in stored sends app_started (and app_updated), never a consent; a re-switch sends the consent only', async () => {
    localStorage.setItem('quillo.analytics.last_consented_version', '1.0.3');
    await analytics.handleAnalyticsSetting(true);
    await vi.runAllTimersAsync();
    expect(sdk.logged).toEqual([
      { name: 'app_started', params: { app_version: '1.0.4', platform: 'windows' } },
      { name: 'app_updated', params: { from_version: '1.0.3', to_version: '1.0.4', platform: 'windows' } },
    ]);
    expect(localStorage.getItem('quillo.analytics.last_consented_version')).toBe('1.0.4');

    await analytics.handleAnalyticsSetting(false);
    expect(sdk.consents.at(-1)).toEqual({ analytics_storage: 'denied', ad_storage: 'denied', ad_user_data: 'denied', ad_personalization: 'denied' });
    expect(sdk.collection.at(-1)).toBe(false);
    analytics.setAnalyticsConsentSource('onboarding');
    await analytics.handleAnalyticsSetting(true);
    await vi.runAllTimersAsync();
    expect(sdk.logged.slice(2)).toEqual([{ name: 'analytics_consent_granted', params: { source: 'onboarding' } }]);
    expect(sdk.collection.at(-1)).toBe(true);
  });

  it('a page start with the opt-in off, then a switch on from the settings', async () => {
    await analytics.handleAnalyticsSetting(false);
    await analytics.handleAnalyticsSetting(true);
    await vi.runAllTimersAsync();
    expect(names()).toEqual(['analytics_consent_granted', 'app_started']);
    expect(sdk.logged[0].params).toEqual({ source: 'settings' });
  });

  it('a switch during the SDK load discards that load', async () => {
    const held = gate();
    loadGate = held.until;
    const first = analytics.applyAnalyticsConsent(true);
    analytics.trackAnalyticsEvent('notes_opened', { source: 'sidebar' });
    expect(await analytics.applyAnalyticsConsent(false)).toBe(false);
    held.open();
    expect(await first).toBe(false);
    expect(analytics.isAnalyticsRunning()).toBe(false);
    await vi.runAllTimersAsync();
    expect(sdk.logged).toEqual([]);

    loadGate = null;
    expect(await analytics.applyAnalyticsConsent(true)).toBe(true);
    analytics.trackAnalyticsEvent('notes_opened', { source: 'history' });
    await vi.runAllTimersAsync();
    expect(sdk.logged).toEqual([{ name: 'notes_opened', params: { source: 'history' } }]);
  });

  it('an SDK that does not load within 5 s leaves analytics off until the next page load', async () => {
    loadGate = new Promise(() => {});
    const switched = analytics.applyAnalyticsConsent(true);
    await vi.advanceTimersByTimeAsync(5_000);
    expect(await switched).toBe(false);
    analytics.trackAnalyticsEvent('notes_opened', { source: 'sidebar' });
    expect(analytics.isAnalyticsRunning()).toBe(false);
  });

  it('product_activated is sent once across restarts, and not marked after a failed load', async () => {
    const { useSettingsStore } = await import('../settings');
    useSettingsStore.getState().setAnalyticsEnabled(true);
    sdk.supported = false;
    expect(await analytics.applyAnalyticsConsent(true)).toBe(false);
    analytics.recordProductActivation();
    expect(localStorage.getItem('quillo.analytics.product_activated')).toBeNull();

    for (let restart = 0; restart < 2; restart += 1) {
      await freshPage();
      sdk.supported = true;
      const store = (await import('../settings')).useSettingsStore;
      store.getState().setAnalyticsEnabled(true);
      expect(await analytics.applyAnalyticsConsent(true)).toBe(true);
      analytics.recordProductActivation();
      analytics.recordProductActivation();
      await vi.runAllTimersAsync();
    }
    expect(names()).toEqual(['product_activated']);
    expect(sdk.logged[0].params).toEqual({ activation_source: 'dictation' });
    expect(localStorage.getItem('quillo.analytics.product_activated')).toBe('1');
  });

  it('notes actions become note_action_completed; screen views follow tab and visibility', async () => {
    const bridge = installFakeBridge();
    bridge.commands.get_local_version_info = () => ({ platform: 'windows', versionName: '1.0.4', buildCode: 104 });
    await analytics.applyAnalyticsConsent(true);
    const unlisten = await analytics.listenForNotesActions();
    await bridge.emittedVia('notes:action', { action: 'export', outcome: 'failed' });
    const view = (activeTab: 'home' | 'settings', hidden = false, onboardingCompleted = true) =>
      analytics.reportScreenView({ activeTab, hidden, onboardingCompleted });
    view('home', false, false);
    view('home');
    view('home');
    view('settings');
    view('settings', true);
    view('settings');
    await vi.runAllTimersAsync();
    expect(sdk.logged).toEqual([
      { name: 'note_action_completed', params: { action: 'export', outcome: 'failed' } },
      ...['home', 'settings', 'settings'].map((screen) => ({ name: 'screen_view', params: { firebase_screen: screen, firebase_screen_class: 'main' } })),
    ]);
    unlisten?.();
    expect(bridge.listenerCount('notes:action')).toBe(0);
  });
});

describe('the tag configuration', () => {
  const base = { send_page_view: false, allow_google_signals: false, allow_ad_personalization_signals: false };
  afterEach(() => {
    delete (globalThis as Record<string, unknown>).__QUILLO_SERVICE_ADDRESSES__;
  });

  it.each([
    ['the built-in collection host', undefined, base],
    ['an overridden collection address', 'http://127.0.0.1:4999', { ...base, transport_url: 'http://127.0.0.1:4999' }],
  ])('with %s', async (_name, override, config) => {
    if (override) (globalThis as Record<string, unknown>).__QUILLO_SERVICE_ADDRESSES__ = Object.freeze({ analytics: override });
    expect(await analytics.applyAnalyticsConsent(true)).toBe(true);
    expect(sdk.initialized).toEqual([{ config }]);
  });
});
