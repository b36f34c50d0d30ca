// The provider and the blocked screen rendered by React against the loopback policy host; the
// fake bridge answers the program's version and forwards the fetch command to the host.
import { act, createElement } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { MainRoot } from '../../main/MainRoot';
import { DOCUMENT_ROUTE, type PolicyStub } from '../../test-servers/policy.mjs';
import { gate } from '../../test-servers/http.mjs';
import { installFakeBridge, removeFakeBridge, settle, type FakeBridge } from '../testing/fakeBridge';
import { answerPolicyCommands, startPolicyHost } from '../testing/policyHost';
import { SERVICE_ADDRESSES_GLOBAL } from '../services';
import { RemoteControlProvider, useRemoteControl, type RemoteControlValue } from './index';
import { CACHE_KEY } from './storage';
import { forgetPageRemoteControl } from './store';
import { forgetLocalVersionInfo } from './version';
import type { RemoteControlConfig, RemoteControlEvaluation } from './types';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const upToDateBlocking = { schemaVersion: 1, updatePolicy: { windows: { latestVersion: '1.0.4', blocking: true } } };
const maintenanceOn = { schemaVersion: 1, maintenance: { enabled: true, title: 'Back soon', message: 'Upgrading servers.' } };
const cachedConfig = (document: Record<string, unknown>): RemoteControlConfig => ({
  schemaVersion: 1,
  updatedAt: '1970-01-01T00:00:00.000Z',
  maintenance: { enabled: false, title: 'Maintenance Mode', message: 'x', ...(document.maintenance as object) },
  updatePolicy: { windows: null, macos: null, linux: null, ...(document.updatePolicy as object) },
});
const seedCache = (document: Record<string, unknown>, fetchedAt = Date.now()) =>
  localStorage.setItem(CACHE_KEY, JSON.stringify({ config: cachedConfig(document), fetchedAt, sourceUrl: 'x', etag: null }));

let host: PolicyStub;
let bridge: FakeBridge;
let root: Root | null = null;
let latest: RemoteControlValue;
let published: string[];

function Probe() {
  latest = useRemoteControl();
  published.push(latest.status);
  return null;
}

async function mount(element = createElement(RemoteControlProvider, null, createElement(Probe))) {
  root = createRoot(document.createElement('div'));
  await act(async () => root!.render(element));
}

// Lets the page and the host exchange until the check holds (bounded).
async function until(check: () => boolean) {
  for (let i = 0; i < 400 && !check(); i += 1) {
    await act(async () => {
      await new Promise((resolve) => setTimeout(resolve, 5));
    });
  }
}
const refreshed = () => until(() => latest?.lastCheckedAt != null);

const versionLoads = () => bridge.invoked.filter((call) => call.command === 'get_local_version_info').length;

beforeAll(async () => {
  host = await startPolicyHost();
});
afterAll(() => host.close());

beforeEach(() => {
  host.reset();
  host.setDocument(upToDateBlocking);
  localStorage.clear();
  forgetLocalVersionInfo();
  forgetPageRemoteControl();
  bridge = installFakeBridge();
  answerPolicyCommands(bridge);
  (globalThis as Record<string, unknown>)[SERVICE_ADDRESSES_GLOBAL] = { policy: host.url };
  published = [];
  latest = undefined as unknown as RemoteControlValue;
});

afterEach(async () => {
  if (root) await act(async () => root!.unmount());
  root = null;
  removeFakeBridge();
});

describe('remote control provider', () => {
  it('publishes no block at start for the current version while a blocking latest version is cached', async () => {
    seedCache(upToDateBlocking);
    const held = gate();
    host.answer(DOCUMENT_ROUTE, { until: held.until, text: JSON.stringify(upToDateBlocking) });
    await mount();
    expect(published.length).toBeGreaterThan(0);
    held.open();
    await act(async () => {
      await host.waitForRequests(1);
      await settle();
    });
    expect(latest.lastCheckedAt).not.toBeNull();
    expect(new Set(published)).toEqual(new Set(['allow']));
  });

  it('publishes a cached maintenance block at once', async () => {
    seedCache(maintenanceOn);
    host.answer(DOCUMENT_ROUTE, { stall: 'headers' });
    await mount();
    expect(published[0]).toBe('blocked');
    expect(latest.evaluation).toMatchObject({ action: 'maintenance_block', title: 'Back soon' });
  });

  it('an outdated version blocks once the version is known', async () => {
    host.setDocument({ schemaVersion: 1, updatePolicy: { windows: { latestVersion: '1.0.5', blocking: true } } });
    await mount();
    await refreshed();
    expect(latest.status).toBe('blocked');
  });

  it('two focuses without a change of verdict refresh once', async () => {
    await mount();
    await refreshed();
    const before = versionLoads();
    await act(async () => {
      window.dispatchEvent(new Event('focus'));
      window.dispatchEvent(new Event('focus'));
      await settle();
    });
    expect(versionLoads()).toBe(before + 1);
  });

  it('joins refreshes with the same flags, and publishes nothing after unmounting', async () => {
    await mount();
    await refreshed();
    await act(() => settle());
    host.reset();
    const held = gate();
    host.answer(DOCUMENT_ROUTE, { until: held.until, json: maintenanceOn });
    let first!: Promise<RemoteControlEvaluation>;
    let second!: Promise<RemoteControlEvaluation>;
    act(() => {
      first = latest.refreshNow({ forceNetwork: true });
      second = latest.refreshNow({ forceNetwork: true });
    });
    expect(second).toBe(first);
    await act(async () => {
      await host.waitForRequests(1);
    });
    expect(latest.isRefreshing).toBe(true);
    await act(async () => root!.unmount());
    root = null;
    const count = published.length;
    held.open();
    expect((await first).action).toBe('maintenance_block');
    expect(host.requests).toHaveLength(1);
    expect(published).toHaveLength(count);
  });

  it('outside a provider the hook fails', async () => {
    const spy = console.error;
    console.error = () => {};
    try {
      await expect(mount(createElement(Probe))).rejects.toThrow('useRemoteControl must be used within RemoteControlProvider.');
    } finally {
      console.error = spy;
      root = null;
    }
  });
});

describe('blocked screen', () => {
  const main = () => createElement(MainRoot, null, createElement('div', { className: 'main-view' }, 'Main'));
  const container = () => document.querySelector('#main-root')!;

  beforeEach(() => {
    document.body.innerHTML = '<div id="main-root"></div>';
  });

  async function mountMain(shown: string) {
    root = createRoot(container());
    await act(async () => root!.render(main()));
    await until(() => container().querySelector(shown) !== null);
  }

  it('shows the maintenance card in place of the main view; Retry after a change brings the view back', async () => {
    host.setDocument(maintenanceOn);
    await mountMain('.remote-blocked-title');
    expect(container().querySelector('.main-view')).toBeNull();
    expect(container().querySelector('.remote-blocked-title')?.textContent).toBe('Back soon');
    expect(container().querySelector('.remote-blocked-message')?.textContent).toBe('Upgrading servers.');
    expect(container().querySelector('.remote-blocked-btn-primary')).toBeNull();
    expect([...container().querySelectorAll('.remote-blocked-support a')].map((a) => a.textContent)).toEqual(['Contact Support', 'GitHub', 'LinkedIn']);

    host.setDocument({ schemaVersion: 1 });
    const held = gate();
    host.answer(DOCUMENT_ROUTE, { until: held.until, json: { schemaVersion: 1 } });
    const retry = container().querySelector<HTMLButtonElement>('.remote-blocked-btn-secondary')!;
    await act(async () => retry.click());
    expect(retry.disabled).toBe(true);
    expect(retry.textContent).toBe('Retrying...');
    expect(retry.querySelector('.remote-blocked-spinner')).not.toBeNull();
    held.open();
    await until(() => container().querySelector('.main-view') !== null);
    expect(container().querySelector('.main-view')?.textContent).toBe('Main');
  });

  it('an update block offers Update Now with the store address', async () => {
    host.setDocument({ schemaVersion: 1, updatePolicy: { windows: { blockedBuilds: [104], storeUrl: 'https://store.test/quillo' } } });
    await mountMain('.remote-blocked-btn-primary');
    expect(container().querySelector('.remote-blocked-title')?.textContent).toBe('Update Required');
    const update = container().querySelector<HTMLButtonElement>('.remote-blocked-btn-primary')!;
    expect(update.textContent).toBe('Update Now');
    bridge.commands['plugin:shell|open'] = () => null;
    await act(async () => update.click());
    expect(bridge.invoked.find((call) => call.command === 'plugin:shell|open')?.args).toEqual({ path: 'https://store.test/quillo' });
  });
});
