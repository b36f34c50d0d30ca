// The policy state outside React against the loopback policy host: what it publishes and when it
// asks the host, and what a dismissal leaves for the next start of the program.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import type { PolicyStub } from '../../test-servers/policy.mjs';
import { installFakeBridge, removeFakeBridge, type FakeBridge } from '../testing/fakeBridge';
import { answerPolicyCommands, startPolicyHost } from '../testing/policyHost';
import { SERVICE_ADDRESSES_GLOBAL } from '../services';
import { CACHE_KEY } from './storage';
import { createRemoteControlStore, type RemoteControlStore } from './store';
import { forgetLocalVersionInfo } from './version';

const softUpdate = { schemaVersion: 1, updatePolicy: { windows: { minBuild: 105, storeUrl: 'https://store.test/q' } } };
const maintenanceOn = { schemaVersion: 1, maintenance: { enabled: true } };

// Waits on conditions are generous: a loaded machine slows the host's answers, never the outcome.
vi.setConfig({ testTimeout: 30_000 });

let host: PolicyStub;
let bridge: FakeBridge;
const cleanups: (() => void)[] = [];

async function until(check: () => boolean): Promise<void> {
  for (let turn = 0; turn < 2000 && !check(); turn += 1) await new Promise((resolve) => setTimeout(resolve, 5));
  expect(check()).toBe(true);
}
const versionLoads = () => bridge.invoked.filter((call) => call.command === 'get_local_version_info').length;
const mounted = (store: RemoteControlStore) => (cleanups.push(store.mount()), store);

beforeAll(async () => {
  host = await startPolicyHost();
});
afterAll(() => host.close());

beforeEach(() => {
  host.reset();
  host.setDocument(softUpdate);
  localStorage.clear();
  forgetLocalVersionInfo();
  bridge = installFakeBridge();
  answerPolicyCommands(bridge);
  (globalThis as Record<string, unknown>)[SERVICE_ADDRESSES_GLOBAL] = { policy: host.url };
});
afterEach(() => {
  for (const cleanup of cleanups.splice(0)) cleanup();
  removeFakeBridge();
  vi.restoreAllMocks();
});

describe('policy state', () => {
  it('before it is mounted a refresh fetches and keeps the copy but publishes nothing', async () => {
    const store = createRemoteControlStore();
    const heard = vi.fn();
    store.subscribe(heard);
    expect(await store.refreshNow({ forceNetwork: true })).toMatchObject({ action: 'soft_update_prompt', source: 'network' });
    expect(heard).not.toHaveBeenCalled();
    expect(store.getSnapshot()).toMatchObject({ status: 'allow', isRefreshing: false, lastCheckedAt: null, evaluation: { source: 'default' } });
    mounted(store);
    expect(store.getSnapshot()).toMatchObject({ status: 'soft_update', evaluation: { source: 'cache', targetKey: 'windows:105:unknown' } });
    expect(heard).toHaveBeenCalled();
  });

  it('mounted, it refreshes from the host at once and publishes the verdict with its time', async () => {
    const store = mounted(createRemoteControlStore());
    await until(() => store.getSnapshot().lastCheckedAt !== null);
    expect(store.getSnapshot()).toMatchObject({ status: 'soft_update', isRefreshing: false, evaluation: { source: 'network' } });
    expect(host.requests[0].query.remoteControlTs).toMatch(/^\d+$/);
  });

  it('switched off, it never asks the host, mounted or on coming to the front', async () => {
    localStorage.setItem(CACHE_KEY, JSON.stringify({ config: { maintenance: { enabled: true } }, fetchedAt: 0, sourceUrl: 'x', etag: null }));
    const store = createRemoteControlStore({ enabled: false });
    cleanups.push(store.mount(), store.refreshOnForeground());
    window.dispatchEvent(new Event('focus'));
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(host.requests).toHaveLength(0);
    expect(bridge.invoked.map((call) => call.command)).not.toContain('get_local_version_info');
    expect(store.getSnapshot()).toMatchObject({ status: 'allow', isRefreshing: false, evaluation: { source: 'default' } });
  });

  it('refreshes asked while one with the same flags is under way join it; other flags go out on their own', async () => {
    let release: () => void = () => {};
    const gate = new Promise<void>((resolve) => {
      release = resolve;
    });
    const fetchFromHost = bridge.commands.remote_control_fetch;
    let fetches = 0;
    bridge.commands.remote_control_fetch = async (args) => {
      fetches += 1;
      await gate;
      return fetchFromHost(args);
    };
    const store = createRemoteControlStore();
    const forced = store.refreshNow({ forceNetwork: true });
    const refreshes = [
      forced,
      store.refreshNow({ forceNetwork: true }),
      store.refreshNow({ forceNetwork: true, ignoreSoftUpdateDismissal: true }),
      store.refreshNow({ ignoreSoftUpdateDismissal: true }),
      store.refreshNow(),
    ];
    expect(refreshes[1]).toBe(forced);
    expect(new Set(refreshes).size).toBe(4);
    await until(() => fetches === 4);
    release();
    await Promise.all(refreshes);
    expect(fetches).toBe(4);
    await store.refreshNow({ forceNetwork: true });
    expect(fetches).toBe(5);
  });

  it('after its clean-up a refresh publishes nothing', async () => {
    const store = createRemoteControlStore();
    const unmount = store.mount();
    await until(() => store.getSnapshot().lastCheckedAt !== null && !store.getSnapshot().isRefreshing);
    unmount();
    const heard = vi.fn();
    store.subscribe(heard);
    host.setDocument(maintenanceOn);
    expect(await store.refreshNow({ forceNetwork: true })).toMatchObject({ action: 'maintenance_block' });
    expect(heard).not.toHaveBeenCalled();
    expect(store.getSnapshot()).toMatchObject({ status: 'soft_update' });
  });

  it('refreshes again on its period while mounted, and stops once the clean-up ran', async () => {
    // Only the period runs on a clock the test moves; the host answers in real time.
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
    try {
      const store = createRemoteControlStore({ staleAfterMs: 60_000 });
      const unmount = store.mount();
      await until(() => store.getSnapshot().lastCheckedAt !== null && !store.getSnapshot().isRefreshing);
      const loads = versionLoads();
      vi.advanceTimersByTime(60_000);
      await until(() => versionLoads() === loads + 1);
      await until(() => !store.getSnapshot().isRefreshing);
      unmount();
      vi.advanceTimersByTime(180_000);
      expect(versionLoads()).toBe(loads + 1);
    } finally {
      vi.useRealTimers();
    }
  });

  it('a dismissed soft update stays dismissed after a restart, and a second dismissal changes nothing', async () => {
    const store = mounted(createRemoteControlStore());
    await until(() => store.getSnapshot().lastCheckedAt !== null);
    const heard = vi.fn();
    store.subscribe(heard);
    store.dismissSoftUpdate();
    expect(store.getSnapshot()).toMatchObject({ status: 'allow', evaluation: { action: 'allow', reason: 'soft_update_dismissed' } });
    store.dismissSoftUpdate();
    expect(heard).toHaveBeenCalledOnce();

    forgetLocalVersionInfo();
    const restarted = mounted(createRemoteControlStore());
    expect(restarted.getSnapshot()).toMatchObject({ status: 'allow', evaluation: { source: 'cache' } });
    expect(await restarted.refreshNow({ forceNetwork: true })).toMatchObject({ reason: 'soft_update_dismissed', source: 'network' });
    expect(await restarted.refreshNow({ ignoreSoftUpdateDismissal: true })).toMatchObject({ action: 'soft_update_prompt' });
  });

  it.each([
    ['a maintenance block', maintenanceOn],
    ['no rules', { schemaVersion: 1 }],
  ])('a dismissal during %s records nothing', async (_case, document) => {
    host.setDocument(document);
    const store = mounted(createRemoteControlStore());
    await until(() => store.getSnapshot().lastCheckedAt !== null);
    const before = store.getSnapshot();
    store.dismissSoftUpdate();
    expect(store.getSnapshot()).toBe(before);
    expect(localStorage.length).toBe(1);
  });

  it('opening the store: the verdict\'s address, none without one', async () => {
    bridge.commands['plugin:shell|open'] = () => null;
    const store = mounted(createRemoteControlStore());
    expect(await store.openStore()).toBe(false);
    await until(() => store.getSnapshot().lastCheckedAt !== null);
    expect(await store.openStore()).toBe(true);
    bridge.commands['plugin:shell|open'] = () => {
      throw new Error('no browser');
    };
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    expect(await store.openStore()).toBe(false);
    expect(bridge.invoked.filter((call) => call.command === 'plugin:shell|open').map((call) => call.args)).toEqual([
      { path: 'https://store.test/q' },
      { path: 'https://store.test/q' },
    ]);
  });
});

describe('coming to the front', () => {
  const visibility = (state: DocumentVisibilityState) => vi.spyOn(document, 'visibilityState', 'get').mockReturnValue(state);

  it('a hidden page does not refresh; shown, a verdict from the kept copy with rules is fetched afresh', async () => {
    host.setDocument(maintenanceOn);
    const seed = createRemoteControlStore();
    await seed.refreshNow({ forceNetwork: true });
    host.reset();
    const store = createRemoteControlStore();
    cleanups.push(store.refreshOnForeground());
    const hidden = visibility('hidden');
    document.dispatchEvent(new Event('visibilitychange'));
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(host.requests).toHaveLength(0);
    hidden.mockReturnValue('visible');
    document.dispatchEvent(new Event('visibilitychange'));
    await until(() => host.requests.length === 1);
    expect(host.requests[0].query.remoteControlTs).toMatch(/^\d+$/);
  });

  it('shown, a verdict from a fresh kept copy without rules for this platform asks the host nothing', async () => {
    host.setDocument({ schemaVersion: 1, updatePolicy: { macos: { minBuild: 999 } } });
    await createRemoteControlStore().refreshNow({ forceNetwork: true });
    host.reset();
    const store = createRemoteControlStore();
    expect(store.getSnapshot().evaluation.source).toBe('cache');
    cleanups.push(store.refreshOnForeground());
    window.dispatchEvent(new Event('focus'));
    await new Promise((resolve) => setTimeout(resolve, 100));
    expect(host.requests).toHaveLength(0);
  });

  it('a default verdict refreshes without forcing', async () => {
    const store = createRemoteControlStore();
    cleanups.push(store.refreshOnForeground());
    window.dispatchEvent(new Event('focus'));
    await until(() => host.requests.length === 1);
    expect(host.requests[0].query.remoteControlTs).toBeUndefined();
  });

  it.each([
    ['focus', () => window.dispatchEvent(new Event('focus'))],
    ['visibilitychange', () => document.dispatchEvent(new Event('visibilitychange'))],
  ])('after the clean-up a %s refreshes nothing', async (_event, dispatch) => {
    const store = createRemoteControlStore();
    store.refreshOnForeground()();
    dispatch();
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(versionLoads()).toBe(0);
    expect(host.requests).toHaveLength(0);
  });
});
