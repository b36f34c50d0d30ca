// The policy state outside React against the loopback policy host: what it publishes and when it
// asks the host, and what a dismissal leaves for the next start of the program.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { gate } from '../../test-servers/http.mjs';
import { DOCUMENT_ROUTE, type PolicyStub } from '../../test-servers/policy.mjs';
import { installFakeBridge, removeFakeBridge, type FakeBridge } from '../testing/fakeBridge';
import { answerPolicyCommands, startPolicyHost } from '../testing/policyHost';
import { SERVICE_ADDRESSES_GLOBAL } from '../services';
import { CACHE_KEY } from './storage';
import { createRemoteControlStore, type RemoteControlStore } from './store';
import { forgetLocalVersionInfo, isVersionInfoSettled } from './version';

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
const refreshed = (store: RemoteControlStore) => until(() => store.getSnapshot().lastCheckedAt !== null && !store.getSnapshot().isRefreshing);
const turn = () => new Promise((resolve) => setTimeout(resolve, 0));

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
      host.reset();
      vi.advanceTimersByTime(60_000);
      await until(() => versionLoads() === loads + 1);
      await until(() => !store.getSnapshot().isRefreshing);
      // The kept copy is still fresh: only a refresh past the caches reaches the host.
      expect(host.requests).toHaveLength(1);
      expect(host.requests[0].query.remoteControlTs).toMatch(/^\d+$/);
      unmount();
      vi.advanceTimersByTime(180_000);
      expect(versionLoads()).toBe(loads + 1);
    } finally {
      vi.useRealTimers();
    }
  });

  it('mounted while a refresh it did not start is under way, it shows that refresh until it ends', async () => {
    const held = gate();
    host.answer(DOCUMENT_ROUTE, { until: held.until, json: softUpdate });
    const store = createRemoteControlStore();
    const refresh = store.refreshNow({ forceNetwork: true });
    await until(() => host.requests.length === 1);
    mounted(store);
    expect(store.getSnapshot().isRefreshing).toBe(true);
    held.open();
    await refresh;
    await refreshed(store);
    expect(store.getSnapshot()).toMatchObject({ status: 'soft_update', evaluation: { source: 'network' } });
  });

  it('without idle callbacks the next turn starts the idle refresh, before the program told its version; the start refresh joins it', async () => {
    let tell: () => void = () => {};
    const told = new Promise<void>((resolve) => {
      tell = resolve;
    });
    const answer = bridge.commands.get_local_version_info;
    bridge.commands.get_local_version_info = async (args) => {
      await told;
      return answer(args);
    };
    const store = mounted(createRemoteControlStore());
    expect(store.getSnapshot().isRefreshing).toBe(false);
    await until(() => store.getSnapshot().isRefreshing);
    expect(host.requests).toHaveLength(0);
    tell();
    await refreshed(store);
    expect(host.requests).toHaveLength(1);
  });

  it('cleaned up before the program told its version, it asks the host nothing', async () => {
    const store = createRemoteControlStore();
    store.mount()();
    await until(() => isVersionInfoSettled());
    await turn();
    expect(versionLoads()).toBe(1);
    expect(host.requests).toHaveLength(0);
  });

  it('a clean-up run twice leaves a second mount in place: its refresh is published', async () => {
    const store = createRemoteControlStore();
    const first = store.mount();
    mounted(store);
    first();
    first();
    await refreshed(store);
    expect(store.getSnapshot()).toMatchObject({ status: 'soft_update', evaluation: { source: 'network' } });
  });

  it.each([0, -5, Infinity])('a period of %s refreshes at the start only, never over and over', async (staleAfterMs) => {
    const store = mounted(createRemoteControlStore({ staleAfterMs }));
    await refreshed(store);
    const loads = versionLoads();
    await new Promise((resolve) => setTimeout(resolve, 100));
    expect(versionLoads()).toBe(loads);
  });

  it('a listener that unsubscribed hears nothing more', async () => {
    const store = mounted(createRemoteControlStore());
    await refreshed(store);
    const heard = vi.fn();
    store.subscribe(heard)();
    store.dismissSoftUpdate();
    expect(store.getSnapshot().status).toBe('allow');
    expect(heard).not.toHaveBeenCalled();
  });

  it('a refresh that fails past the fetch (a listener throws) still answers the verdict held, with a warning', async () => {
    const store = mounted(createRemoteControlStore());
    await refreshed(store);
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const checkedBefore = store.getSnapshot().lastCheckedAt;
    let thrown = false;
    store.subscribe(() => {
      if (thrown || store.getSnapshot().lastCheckedAt === checkedBefore) return;
      thrown = true;
      throw new Error('listener failed');
    });
    host.setDocument(maintenanceOn);
    const answer = await store.refreshNow({ forceNetwork: true });
    expect(thrown).toBe(true);
    expect(answer).toBe(store.evaluation());
    expect(answer).toMatchObject({ action: 'maintenance_block' });
    expect(warn).toHaveBeenCalledWith('[RemoteControl] Provider refresh failed open.');
    expect(store.getSnapshot().isRefreshing).toBe(false);
  });

  it.each([
    ['without the parts of a document counts as none', { config: {} }, { action: 'allow', source: 'default' }],
    ['with some of its parts serves what it has', { config: { schemaVersion: 1, maintenance: { enabled: true } } }, {
      action: 'maintenance_block', source: 'cache', title: 'Maintenance Mode' }],
  ])('a damaged kept copy %s, at the start and while the host fails', async (_case, entry, expected) => {
    localStorage.setItem(CACHE_KEY, JSON.stringify({ ...entry, fetchedAt: Date.now(), sourceUrl: 'x', etag: null }));
    host.answer(DOCUMENT_ROUTE, { status: 500, text: 'down' });
    const store = createRemoteControlStore();
    expect(store.getSnapshot().evaluation).toMatchObject(expected);
    expect(await store.refreshNow({ forceNetwork: true })).toMatchObject(expected);
    expect(host.requests).toHaveLength(1);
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
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    expect(await store.openStore()).toBe(false);
    expect(warn).toHaveBeenCalledWith('[RemoteControl] Failed to open URL.');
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

  it('shown, a verdict from the kept copy with a policy for this platform is fetched afresh', async () => {
    await createRemoteControlStore().refreshNow({ forceNetwork: true });
    host.reset();
    const store = createRemoteControlStore();
    expect(store.getSnapshot().evaluation).toMatchObject({ source: 'cache', action: 'soft_update_prompt' });
    cleanups.push(store.refreshOnForeground());
    window.dispatchEvent(new Event('focus'));
    await until(() => host.requests.length === 1);
    expect(host.requests[0].query.remoteControlTs).toMatch(/^\d+$/);
  });

  it('refreshes again only once the verdict changed; a verdict from the host is refreshed from the fresh kept copy', async () => {
    const store = mounted(createRemoteControlStore());
    await refreshed(store);
    expect(store.getSnapshot().evaluation).toMatchObject({ source: 'network', action: 'soft_update_prompt' });
    host.reset();
    cleanups.push(store.refreshOnForeground());
    const loads = versionLoads();
    window.dispatchEvent(new Event('focus'));
    expect(versionLoads()).toBe(loads + 1);
    await refreshed(store);
    expect(host.requests).toHaveLength(0);

    window.dispatchEvent(new Event('focus'));
    expect(versionLoads()).toBe(loads + 1);

    store.dismissSoftUpdate();
    window.dispatchEvent(new Event('focus'));
    expect(versionLoads()).toBe(loads + 2);
    await refreshed(store);
    expect(store.getSnapshot().evaluation).toMatchObject({ reason: 'soft_update_dismissed' });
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

describe('with idle callbacks', () => {
  const idleGlobals = window as unknown as Record<string, unknown>;
  let pending: Map<number, { run: () => void; options: unknown }>;

  beforeEach(() => {
    pending = new Map();
    let next = 1;
    idleGlobals.requestIdleCallback = (run: () => void, options?: unknown) => {
      pending.set(next, { run, options });
      return next++;
    };
    idleGlobals.cancelIdleCallback = (id: number) => void pending.delete(id);
  });
  afterEach(() => {
    // The mounts' clean-ups still call off their idle requests here.
    for (const cleanup of cleanups.splice(0)) cleanup();
    delete idleGlobals.requestIdleCallback;
    delete idleGlobals.cancelIdleCallback;
  });

  it.each([
    ['no deadline without the option', {}, undefined],
    ['the deadline given', { deferredRefreshMs: 250 }, { timeout: 250 }],
  ])('mounted, it refreshes at once past the caches and again when the page is idle, with %s', async (_case, given, options) => {
    const store = mounted(createRemoteControlStore(given));
    await refreshed(store);
    expect(host.requests).toHaveLength(1);
    expect(host.requests[0].query.remoteControlTs).toMatch(/^\d+$/);
    const idle = [...pending.values()];
    expect(idle.map((request) => request.options)).toEqual([options]);
    pending.clear();
    idle[0].run();
    await until(() => host.requests.length === 2);
    expect(host.requests[1].query.remoteControlTs).toMatch(/^\d+$/);
  });

  it('cleaned up before the page was idle, the idle refresh is called off', () => {
    createRemoteControlStore().mount()();
    expect(pending.size).toBe(0);
  });
});
