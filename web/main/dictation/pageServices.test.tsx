// The dictation wired as the main page wires it: the page's policy state, rendered by the main
// window's provider against the loopback policy host, and the usage analytics client with a
// stand-in SDK. The speech stub transcribes; the program's commands come from the harness.
// React renders in jsdom, while Node's fetch carries the upload with Node's own FormData and File,
// as the webview's do.
import 'fake-indexeddb/auto';
import { Blob as NodeBlob, File as NodeFile } from 'node:buffer';
import { act, createElement } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { MainRoot } from '../MainRoot';
import { startGroqServer, type GroqStub } from '../../test-servers/groq.mjs';
import { startPolicyServer, type PolicyStub } from '../../test-servers/policy.mjs';
import { applyAnalyticsConsent, configureAnalytics, recordProductActivation, trackAnalyticsEvent, type AnalyticsSdk } from '../../shared/analytics';
import { pageRemoteControl } from '../../shared/remote-control';
import { forgetPageRemoteControl } from '../../shared/remote-control/store';
import { forgetLocalVersionInfo } from '../../shared/remote-control/version';
import { SERVICE_ADDRESSES_GLOBAL } from '../../shared/services';
import { useSettingsStore } from '../../shared/settings';
import { installFakeBridge, removeFakeBridge, settle, type FakeBridge } from '../../shared/testing/fakeBridge';
import { answerPolicyCommands } from '../../shared/testing/policyHost';
import { createHarness, type Harness, type HarnessOptions } from './controllerHarness';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const STUB_TEXT = 'Hello from the speech stub.';
const maintenanceOn = { schemaVersion: 1, maintenance: { enabled: true, title: 'Back soon', message: 'Upgrading servers.' } };
const globals = globalThis as Record<string, unknown>;

let groq: GroqStub;
let host: PolicyStub;
let bridge: FakeBridge;
let root: Root | null = null;

const jsdomUploadTypes = { FormData: globals.FormData, File: globals.File, Blob: globals.Blob };

beforeAll(async () => {
  const nodeFormData = (await new Response(new URLSearchParams()).formData()).constructor;
  Object.assign(globals, { FormData: nodeFormData, File: NodeFile, Blob: NodeBlob });
  [groq, host] = await Promise.all([startGroqServer({ transcript: STUB_TEXT }), startPolicyServer()]);
});
afterAll(async () => {
  Object.assign(globals, jsdomUploadTypes);
  await Promise.all([groq.close(), host.close()]);
});

beforeEach(() => {
  groq.reset();
  host.reset();
  host.setDocument({ schemaVersion: 1 });
  localStorage.clear();
  forgetLocalVersionInfo();
  forgetPageRemoteControl();
  globals[SERVICE_ADDRESSES_GLOBAL] = { groq: groq.url, policy: host.url };
  bridge = installFakeBridge();
  answerPolicyCommands(bridge);
  document.body.innerHTML = '<div id="main-root"></div>';
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});

afterEach(async () => {
  if (root) await act(async () => root!.unmount());
  root = null;
  removeFakeBridge();
  delete globals[SERVICE_ADDRESSES_GLOBAL];
  vi.restoreAllMocks();
});

const container = () => document.querySelector('#main-root')!;

// Lets the page and the loopback hosts exchange until the check holds (bounded).
async function until(check: () => boolean) {
  for (let i = 0; i < 400 && !check(); i += 1) {
    await act(async () => {
      await new Promise((resolve) => setTimeout(resolve, 5));
    });
  }
  expect(check()).toBe(true);
}

// The main window's root around a stand-in view, with the page's policy state.
async function mountMainWindow(): Promise<void> {
  root = createRoot(container());
  await act(async () => root!.render(createElement(MainRoot, null, createElement('div', { className: 'main-view' }, 'Main'))));
  await until(() => pageRemoteControl().getSnapshot().lastCheckedAt !== null);
}

function pageHarness(options: HarnessOptions = {}): Harness {
  return createHarness({ ...options, overrides: { policy: pageRemoteControl(), ...options.overrides } });
}

async function dictate(h: Harness): Promise<void> {
  expect(await h.controller.startDictation('overlay')).toBe(true);
  await act(async () => {
    await h.controller.handleOverlayAction({ action: 'stop' });
  });
}

const updateToasts = (h: Harness) => h.emitted.filter((entry) => entry.event === 'overlay:update-toast').map((entry) => entry.payload);

describe('the dictation and the page policy state', () => {
  it('maintenance: the blocked screen and a refused start see one verdict; Retry after the change lets both through', async () => {
    host.setDocument(maintenanceOn);
    await mountMainWindow();
    expect(container().querySelector('.remote-blocked-title')?.textContent).toBe('Back soon');
    const h = pageHarness();
    expect(await h.controller.startDictation('overlay')).toBe(false);
    expect(h.sounds).toEqual(['popo-lock']);
    expect(h.emitted).toEqual([{ event: 'overlay:update-required', payload: { title: 'Back soon', message: 'Upgrading servers.', storeUrl: null } }]);
    expect(h.native.calls).toEqual([]);

    host.setDocument({ schemaVersion: 1 });
    await act(async () => container().querySelector<HTMLButtonElement>('.remote-blocked-btn-secondary')!.click());
    await until(() => container().querySelector('.main-view') !== null);
    expect(await h.controller.startDictation('overlay')).toBe(true);
    expect(h.native.commands()).toContain('start_native_recording');
  });

  it('a blocked build: the notice carries the store address, and "open-update" opens it', async () => {
    host.setDocument({ schemaVersion: 1, updatePolicy: { windows: { blockedBuilds: [104], storeUrl: 'https://store.test/quillo' } } });
    await mountMainWindow();
    const h = pageHarness();
    expect(await h.controller.startDictation('overlay')).toBe(false);
    expect(h.emitted[0]).toEqual({
      event: 'overlay:update-required',
      payload: { title: 'Update Required', message: 'Please update Quillo to continue.', storeUrl: 'https://store.test/quillo' },
    });
    bridge.commands['plugin:shell|open'] = () => null;
    await h.controller.handleOverlayAction({ action: 'open-update' });
    expect(bridge.invoked.filter((call) => call.command === 'plugin:shell|open').map((call) => call.args)).toEqual([{ path: 'https://store.test/quillo' }]);
  });

  it('a suggested update, even dismissed, gives one toast a day after a pasted dictation', async () => {
    host.setDocument({ schemaVersion: 1, updatePolicy: { windows: { latestVersion: '1.0.5', storeUrl: 'https://store.test/quillo' } } });
    await mountMainWindow();
    expect(pageRemoteControl().getSnapshot().status).toBe('soft_update');
    act(() => pageRemoteControl().dismissSoftUpdate());
    expect(pageRemoteControl().getSnapshot().status).toBe('allow');

    const h = pageHarness();
    await dictate(h);
    await until(() => updateToasts(h).length === 1);
    expect(updateToasts(h)).toEqual([{ title: 'Update Available', message: 'A newer version of Quillo is available.', storeUrl: 'https://store.test/quillo' }]);
    expect(h.native.count('show_overlay')).toBe(1);

    const requests = host.requests.length;
    await dictate(h);
    await until(() => host.requests.length > requests);
    await act(() => settle());
    expect(updateToasts(h)).toHaveLength(1);
    expect(h.native.count('insert_text_to_focused')).toBe(2);
  });
});

interface FakeSdk extends AnalyticsSdk {
  loads: number;
  logged: { name: string; params: Record<string, unknown> }[];
}

function fakeSdk(): FakeSdk {
  const apps: { name: string }[] = [];
  const sdk: FakeSdk = {
    loads: 0,
    logged: [],
    isSupported: async () => true,
    getApps: () => apps,
    initializeApp: (_config, name) => {
      const app = { name };
      apps.push(app);
      return app;
    },
    initializeAnalytics: () => ({}),
    getAnalytics: () => ({}),
    setConsent: () => {},
    setAnalyticsCollectionEnabled: () => {},
    logEvent: (_analytics, name, params) => void sdk.logged.push({ name, params }),
  };
  return sdk;
}

describe('the dictation and usage analytics', () => {
  let sdk: FakeSdk;
  const project = { apiKey: 'A'.repeat(39), projectId: 'quillo-test', appId: '1:2:web:3', measurementId: 'G-TEST' };
  const analytics = { track: trackAnalyticsEvent, recordProductActivation };

  beforeEach(() => {
    sdk = fakeSdk();
    configureAnalytics({
      project,
      loadSdk: async () => {
        sdk.loads += 1;
        return sdk;
      },
    });
  });
  afterEach(async () => {
    await applyAnalyticsConsent(false);
    useSettingsStore.getState().setAnalyticsEnabled(false);
  });

  it('opted in: a dictation reaches the SDK with the vocabulary only, and product_activated once', async () => {
    useSettingsStore.getState().setAnalyticsEnabled(true);
    expect(await applyAnalyticsConsent(true)).toBe(true);
    const h = createHarness({ overrides: { analytics } });
    await dictate(h);
    await until(() => sdk.logged.some((event) => event.name === 'dictation_completed'));
    expect(sdk.logged.map((event) => event.name)).toEqual([
      'dictation_started',
      'transcription_started',
      'transcription_finished',
      'product_activated',
      'insertion_finished',
      'dictation_completed',
    ]);
    const params = Object.fromEntries(sdk.logged.map((event) => [event.name, event.params]));
    expect(params.dictation_started).toEqual({ origin: 'live', input_mode: 'overlay' });
    expect(params.transcription_finished).toMatchObject({ origin: 'live', provider: 'groq', outcome: 'success' });
    expect(params.product_activated).toEqual({ activation_source: 'dictation' });
    expect(params.dictation_completed).toEqual({ duration_bucket: '0_5s', word_count_bucket: '0_10', pasted: true, origin: 'live' });
    expect(JSON.stringify(sdk.logged)).not.toContain('speech stub');
    expect(localStorage.getItem('quillo.analytics.product_activated')).toBe('1');

    sdk.logged.length = 0;
    await dictate(h);
    await until(() => sdk.logged.some((event) => event.name === 'dictation_completed'));
    expect(sdk.logged.map((event) => event.name)).not.toContain('product_activated');
  });

  it('not opted in: the dictation records nothing and the SDK is never loaded', async () => {
    expect(await applyAnalyticsConsent(false)).toBe(false);
    const h = createHarness({ overrides: { analytics } });
    await dictate(h);
    expect(h.native.count('insert_text_to_focused')).toBe(1);
    await act(() => settle());
    expect(sdk.loads).toBe(0);
    expect(sdk.logged).toEqual([]);
    expect(localStorage.getItem('quillo.analytics.product_activated')).toBeNull();
  });
});
