// The policy document's rules and its fetch, against the loopback policy host: through the
// desktop program's command (a fake bridge that speaks to the host) and from the page's own host.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { DOCUMENT_ROUTE, WEB_ROUTE, type PolicyStub } from '../../test-servers/policy.mjs';
import { installFakeBridge, removeFakeBridge } from '../testing/fakeBridge';
import { answerPolicyCommands, startPolicyHost } from '../testing/policyHost';
import { SERVICE_ADDRESSES_GLOBAL } from '../services';
import {
  blockedGateTexts,
  compareVersions,
  evaluateRemoteControl,
  fetchRemoteControlConfig,
  loadLocalVersionInfo,
  isRemoteBlocked,
  parseRemoteControlConfig,
  refreshRemoteControl,
  remoteControlStatus,
  softUpdateToastTexts,
} from './index';
import { CACHE_KEY } from './storage';
import { forgetLocalVersionInfo } from './version';

const version = { platform: 'windows', versionName: '1.0.4', buildCode: 104 };
const judge = (document: unknown, versionInfo = version) =>
  evaluateRemoteControl({ config: parseRemoteControlConfig(document)!, source: 'network', versionInfo });
const windows = (policy: Record<string, unknown>) => ({ schemaVersion: 1, updatePolicy: { windows: policy } });
const maintenanceOn = { schemaVersion: 1, maintenance: { enabled: true, title: ' Back soon ', message: 'Upgrading servers.' } };
const cacheEntry = () => JSON.parse(localStorage.getItem(CACHE_KEY) ?? 'null');

describe('policy rules', () => {
  it.each([
    ['the text "1"', { schemaVersion: '1' }],
    ['2', { schemaVersion: 2 }],
    ['an array', [{ schemaVersion: 1 }]],
    ['null', null],
  ])('a schemaVersion of %s makes the document invalid', (_case, document) => {
    expect(parseRemoteControlConfig(document)).toBeNull();
  });

  it('reads fields leniently, with the default texts', () => {
    const config = parseRemoteControlConfig(
      { schemaVersion: 1, updatedAt: 'never', updatePolicy: { windows: { minBuild: '104.6', blockedBuilds: [3, '3', -1, 'x', 4.4], blockedVersions: [' 1.0 ', '', 1, '1.0'] }, macos: 'yes' } },
      { downloadUrl: 'https://example.test/download' },
    )!;
    expect(config.updatedAt).toBe('1970-01-01T00:00:00.000Z');
    expect(config.maintenance).toEqual({ enabled: false, title: 'Maintenance Mode', message: 'We are improving Quillo. Please try again shortly.' });
    expect(config.updatePolicy).toEqual({
      windows: {
        minBuild: 105,
        blockedBuilds: [3, 4],
        blockedVersions: ['1.0'],
        blocking: false,
        title: 'Update Required',
        message: 'Please update Quillo to continue.',
        storeUrl: 'https://example.test/download',
      },
      macos: null,
      linux: null,
    });
  });

  it.each([
    ['1.0', '1.0.0', 0],
    ['1.2-beta', '1.2', 0],
    ['unknown', '0', 0],
    ['', '0.0', 0],
    ['1.10', '1.9', 1],
    ['1.0.4', '1.0.5', -1],
    ['1.0', '1.0.4', -1],
    ['1.0.4', '1.0', 1],
    ['2', '1.9.9', 1],
    ['1.2.0.0.1', '1.2', 1],
  ])('compareVersions(%s, %s) is %i: parts compared over the longer list, a missing part 0', (left, right, expected) => {
    expect(compareVersions(left, right)).toBe(expected);
  });

  it('maintenance wins over every update rule, with its own texts', () => {
    const evaluation = judge({ ...maintenanceOn, updatePolicy: { windows: { latestVersion: '9.0', blocking: true, blockedBuilds: [104] } } });
    expect(evaluation).toMatchObject({ action: 'maintenance_block', reason: 'maintenance_enabled', title: 'Back soon', message: 'Upgrading servers.', storeUrl: null });
  });

  const version100 = { platform: 'windows', versionName: '1.0.0', buildCode: 100 };
  it.each([
    ['1.0.4 with minBuild 200 allows: the latest version decides', version, { latestVersion: '1.0.4', minBuild: 200, blocking: true }, { action: 'allow', reason: 'allow' }],
    [
      'minBuild 105 for build 104 is a soft update',
      version,
      { minBuild: 105 },
      { action: 'soft_update_prompt', reason: 'below_min_build', targetKey: 'windows:105:unknown', title: 'Update Available' },
    ],
    [
      'a blocking newer latest version blocks',
      version,
      { latestVersion: '1.0.5', blocking: true, storeUrl: 'https://store.test/q' },
      { action: 'hard_update_block', storeUrl: 'https://store.test/q', targetKey: 'windows:0:1.0.5' },
    ],
    ['"1.0" in blockedVersions blocks 1.0.0', version100, { blockedVersions: ['1.0'] }, { action: 'hard_update_block', reason: 'blocked_specific_version' }],
    ['"1.0" in blockedVersions leaves 1.0.4 alone: a blocked version is equal in every part', version, { blockedVersions: ['1.0'] }, { action: 'allow', reason: 'allow' }],
    [
      'latest 1.0.5 prompts a client at 1.0: the longer version decides',
      { ...version, versionName: '1.0' },
      { latestVersion: '1.0.5' },
      { action: 'soft_update_prompt', reason: 'below_min_build', targetKey: 'windows:0:1.0.5' },
    ],
    ['a blocked build blocks', version100, { blockedBuilds: [100] }, { action: 'hard_update_block', reason: 'blocked_specific_build' }],
  ])('%s', (_case, versionInfo, policy, expected) => {
    expect(judge(windows(policy), versionInfo)).toMatchObject(expected);
  });

  const parsed = (document: Record<string, unknown>) => parseRemoteControlConfig({ schemaVersion: 1, ...document })!;
  const windowsPolicy = (policy: unknown) => parsed({ updatePolicy: { windows: policy } }).updatePolicy.windows;
  const fieldCases: [string, () => unknown, unknown][] = [
    ['a time with a zone is kept as UTC', () => parsed({ updatedAt: '2026-03-10T12:00:00+01:00' }).updatedAt, '2026-03-10T11:00:00.000Z'],
    ['a time that is not text is the epoch', () => parsed({ updatedAt: 0 }).updatedAt, '1970-01-01T00:00:00.000Z'],
    ['maintenance on only for the boolean true', () => parsed({ maintenance: { enabled: 'true' } }).maintenance.enabled, false],
    ['blank maintenance texts take the defaults', () => parsed({ maintenance: { enabled: true, title: '  ', message: 7 } }).maintenance, {
      enabled: true, title: 'Maintenance Mode', message: 'We are improving Quillo. Please try again shortly.' }],
    ['an updatePolicy of null gives no platform a policy', () => parsed({ updatePolicy: null }).updatePolicy, { windows: null, macos: null, linux: null }],
    ['a minBuild of 0 is kept', () => windowsPolicy({ minBuild: 0 })?.minBuild, 0],
    ['a negative, blank, boolean or null minBuild is dropped', () => [-1, '', true, null].map((minBuild) => windowsPolicy({ minBuild })?.minBuild), [undefined, undefined, undefined, undefined]],
    ['blocking only for the boolean true', () => windowsPolicy({ blocking: 'yes' })?.blocking, false],
    ['blocked lists with nothing usable are absent and ask for no update', () => windowsPolicy({ blockedBuilds: [null, '', false, -3], blockedVersions: ['  ', 4] }), {
      blocking: false, title: 'Update Available', message: 'A newer version of Quillo is available.', storeUrl: null }],
    ['blocked lists that are not lists are ignored', () => windowsPolicy({ blockedBuilds: 104, blockedVersions: '1.0.4' })?.title, 'Update Available'],
    ['blocking alone asks for an update with the default texts', () => windowsPolicy({ blocking: true }), {
      blocking: true, title: 'Update Required', message: 'Please update Quillo to continue.', storeUrl: null }],
    ['a blocked version alone asks for an update', () => windowsPolicy({ blockedVersions: ['1.0.1'] })?.title, 'Update Required'],
    ['the document\'s own texts and store, trimmed', () => windowsPolicy({ latestVersion: ' 1.1 ', title: ' New ', message: ' Get it ', storeUrl: ' https://store.test/q ' }), {
      latestVersion: '1.1', blocking: false, title: 'New', message: 'Get it', storeUrl: 'https://store.test/q' }],
  ];
  it.each(fieldCases)('field rule: %s', (_case, read, expected) => {
    expect(read()).toEqual(expected);
  });

  it.each([
    [' 1.2 ', '1.2', 0],
    ['1.2', '1.2.0.0', 0],
    ['1.2.0.1', '1.2', 1],
  ])('compareVersions(%j, %j) is %i: versions are trimmed, trailing zero parts count nothing', (left, right, expected) => {
    expect(compareVersions(left, right)).toBe(expected);
  });

  const ruleCases: [string, typeof version, Record<string, unknown>, Record<string, unknown>][] = [
    ['build 104 at minBuild 104 is up to date', version, { minBuild: 104 }, { action: 'allow', reason: 'allow' }],
    ['an unknown build (0) is never asked to update by minBuild', { ...version, buildCode: 0 }, { minBuild: 105, blocking: true }, { action: 'allow', reason: 'allow' }],
    ['a blocking policy below its minBuild blocks', version, { minBuild: 105, blocking: true }, { action: 'hard_update_block', reason: 'below_min_build', targetKey: 'windows:105:unknown' }],
    ['a latest version equal to the running one allows, whatever minBuild says', version, { latestVersion: '1.0.4.0', minBuild: 900 }, { action: 'allow' }],
    [
      'a blocked build takes the policy\'s texts and store',
      version,
      { blockedBuilds: [104], title: 'Stop', message: 'This build is broken.', storeUrl: 'https://store.test/q' },
      { action: 'hard_update_block', reason: 'blocked_specific_build', title: 'Stop', message: 'This build is broken.', storeUrl: 'https://store.test/q' },
    ],
    ['one of several blocked versions matching blocks', version, { blockedVersions: ['0.9', '1.0.4'] }, { action: 'hard_update_block', reason: 'blocked_specific_version' }],
    ['an update without a store has a null store URL', version, { minBuild: 105 }, { action: 'soft_update_prompt', storeUrl: null }],
  ];
  it.each(ruleCases)('version rule: %s', (_case, versionInfo, policy, expected) => {
    expect(judge(windows(policy), versionInfo)).toMatchObject(expected);
  });

  it('up to date, allowed with the platform\'s policy and no update texts', () => {
    const evaluation = judge(windows({ minBuild: 100 }));
    expect(evaluation).toMatchObject({ action: 'allow', reason: 'allow', updatePolicy: { minBuild: 100 }, storeUrl: null });
    expect(evaluation).not.toHaveProperty('title');
    expect(evaluation).not.toHaveProperty('targetKey');
  });

  it('maintenance keeps the platform\'s policy beside its block', () => {
    expect(judge({ ...maintenanceOn, ...windows({ minBuild: 200 }) }).updatePolicy).toMatchObject({ minBuild: 200 });
  });

  it('while the running version is not known, only maintenance is judged', () => {
    const config = parseRemoteControlConfig(windows({ blockedBuilds: [0], minBuild: 200, blocking: true }))!;
    const unknown = { platform: 'windows', versionName: 'unknown', buildCode: 0 };
    expect(evaluateRemoteControl({ config, source: 'network', versionInfo: unknown }, false)).toMatchObject({ action: 'allow', reason: 'allow', updatePolicy: { minBuild: 200 } });
    expect(evaluateRemoteControl({ config, source: 'network', versionInfo: unknown }, true)).toMatchObject({ action: 'hard_update_block' });
    const down = parseRemoteControlConfig(maintenanceOn)!;
    expect(evaluateRemoteControl({ config: down, source: 'cache', versionInfo: unknown }, false)).toMatchObject({ action: 'maintenance_block' });
  });

  it.each([
    ['soft_update_prompt', 'soft_update', false],
    ['maintenance_block', 'blocked', true],
    ['hard_update_block', 'blocked', true],
    ['allow', 'allow', false],
  ] as const)('%s shows as %s (blocked: %s)', (action, status, blocked) => {
    const evaluation = { ...judge(windows({})), action };
    expect(remoteControlStatus(evaluation)).toBe(status);
    expect(isRemoteBlocked(evaluation)).toBe(blocked);
  });

  it.each([
    ['maintenance without texts', { action: 'maintenance_block' }, {
      title: 'Quillo is unavailable', message: 'Quillo is temporarily unavailable. Please try again shortly.' }],
    ['an update block without texts', { action: 'hard_update_block' }, {
      title: 'Update Required', message: 'A newer version of Quillo is available. Please update to continue dictation.' }],
    ['maintenance with its own texts', { action: 'maintenance_block', title: 'Back soon', message: 'Upgrading servers.' }, {
      title: 'Back soon', message: 'Upgrading servers.' }],
    ['an update block with its own texts', { action: 'hard_update_block', title: 'Stop', message: 'This build is broken.' }, {
      title: 'Stop', message: 'This build is broken.' }],
  ] as const)('a dictation refused during %s shows the matching texts', (_case, verdict, texts) => {
    expect(blockedGateTexts(verdict)).toEqual(texts);
  });

  it('a soft update toast uses the evaluation\'s texts, else the default ones', () => {
    expect(softUpdateToastTexts({ action: 'soft_update_prompt', title: 'New', message: 'Get 2.0' })).toEqual({ title: 'New', message: 'Get 2.0' });
    expect(softUpdateToastTexts({ action: 'soft_update_prompt' })).toEqual({ title: 'Update Available', message: 'A newer version of Quillo is available.' });
  });

  it.each(['linux', 'web', 'freebsd', 'constructor'])('the platform %s, without rules of its own, is allowed', (platform) => {
    expect(judge(windows({ blockedBuilds: [104] }), { ...version, platform })).toMatchObject({ action: 'allow', reason: 'allow', updatePolicy: null });
  });
});

describe('policy fetch', () => {
  let host: PolicyStub;

  beforeAll(async () => {
    host = await startPolicyHost(windows({ latestVersion: '1.0.4' }));
  });
  afterAll(() => host.close());

  beforeEach(async () => {
    host.reset();
    host.setDocument(windows({ latestVersion: '1.0.4' }));
    localStorage.clear();
    forgetLocalVersionInfo();
    answerPolicyCommands(installFakeBridge());
    await loadLocalVersionInfo();
    (globalThis as Record<string, unknown>)[SERVICE_ADDRESSES_GLOBAL] = { policy: host.url };
  });
  afterEach(() => {
    removeFakeBridge();
    vi.restoreAllMocks();
  });

  const seed = async () => {
    await fetchRemoteControlConfig({}, { forceNetwork: true });
    host.reset();
  };

  it('a forced fetch goes past the caches and keeps the document with its ETag', async () => {
    const result = await fetchRemoteControlConfig({}, { forceNetwork: true });
    expect(result.source).toBe('network');
    const [request] = host.requests;
    expect(request.route).toBe(DOCUMENT_ROUTE);
    expect(request.query.remoteControlTs).toMatch(/^\d+$/);
    expect(request.headers['cache-control']).toBe('no-cache, no-store, max-age=0');
    expect(cacheEntry()).toMatchObject({ sourceUrl: `${host.url}/quillo-desktop.json`, etag: host.etag });
  });

  it('a fresh cache answers without a request', async () => {
    await seed();
    expect(await fetchRemoteControlConfig()).toMatchObject({ source: 'cache' });
    expect(host.requests).toHaveLength(0);
  });

  it('a 304 renews only the time of the cached copy', async () => {
    await seed();
    const before = cacheEntry();
    const entry = { ...before, fetchedAt: 1000, config: { ...before.config, updatedAt: '2001-01-01T00:00:00.000Z' } };
    localStorage.setItem(CACHE_KEY, JSON.stringify(entry));
    const result = await fetchRemoteControlConfig();
    expect(host.requests[0].headers['if-none-match']).toBe(host.etag);
    expect(result).toEqual({ config: entry.config, source: 'cache' });
    expect(cacheEntry().fetchedAt).toBeGreaterThan(1000);
    expect(cacheEntry()).toEqual({ ...entry, fetchedAt: cacheEntry().fetchedAt });
  });

  it('a 304 without an ETag keeps the one kept before', async () => {
    await seed();
    const before = cacheEntry();
    localStorage.setItem(CACHE_KEY, JSON.stringify({ ...before, fetchedAt: 0 }));
    host.answer(DOCUMENT_ROUTE, { status: 304 });
    expect(await fetchRemoteControlConfig()).toMatchObject({ source: 'cache' });
    expect(host.requests).toHaveLength(1);
    expect(cacheEntry()).toMatchObject({ etag: before.etag });
    expect(before.etag).toBe(host.etag);
  });

  it.each([
    [59_999, 0],
    [60_000, 1],
  ])('a kept copy %i ms old, with staleAfterMs 60000, asks the host %i times', async (age, requests) => {
    await seed();
    vi.useFakeTimers({ toFake: ['Date'] });
    try {
      vi.setSystemTime(cacheEntry().fetchedAt + age);
      expect(await fetchRemoteControlConfig({ staleAfterMs: 60_000 })).toMatchObject({ source: 'cache' });
      expect(host.requests).toHaveLength(requests);
    } finally {
      vi.useRealTimers();
    }
  });

  it('a 304 without a cache fails as HTTP_304 and the refresh falls back to the default', async () => {
    host.answer(DOCUMENT_ROUTE, { status: 304 }, { status: 304 });
    await expect(fetchRemoteControlConfig({}, { forceNetwork: true })).rejects.toThrow('HTTP_304');
    expect(await refreshRemoteControl({}, { forceNetwork: true })).toMatchObject({ action: 'allow', source: 'default' });
  });

  it.each([
    ['a 500', { status: 500, text: 'down' }, 'HTTP_500'],
    ['a 300', { status: 300, text: 'choices' }, 'HTTP_300'],
    ['an empty body', { text: '' }, 'EMPTY_REMOTE_CONTROL_CONFIG'],
    ['an invalid document', { json: { schemaVersion: '1', maintenance: { enabled: true } } }, 'INVALID_REMOTE_CONTROL_CONFIG'],
    ['a body that is not JSON', { text: '{"schemaVersion":' }, 'JSON'],
  ])('%s: the cached copy serves, else the fetch fails', async (_case, answer, error) => {
    host.answer(DOCUMENT_ROUTE, answer);
    await expect(fetchRemoteControlConfig({}, { forceNetwork: true })).rejects.toThrow(error);

    host.setDocument(maintenanceOn);
    await seed();
    host.answer(DOCUMENT_ROUTE, answer);
    const refreshed = await refreshRemoteControl({}, { forceNetwork: true });
    expect(refreshed).toMatchObject({ action: 'maintenance_block', source: 'cache' });
  });

  it('a 299 is a 2xx answer: its document serves', async () => {
    host.answer(DOCUMENT_ROUTE, { status: 299, json: maintenanceOn });
    expect(await fetchRemoteControlConfig({}, { forceNetwork: true })).toMatchObject({ source: 'network', config: { maintenance: { enabled: true } } });
  });

  it('outside the desktop program, a host that does not answer within the time limit leaves the cached copy', async () => {
    host.setDocument(maintenanceOn);
    await seed();
    removeFakeBridge();
    const { jsdom } = globalThis as unknown as { jsdom: { reconfigure(options: { url: string }): void } };
    jsdom.reconfigure({ url: `${host.url}/index.html` });
    host.answer(WEB_ROUTE, { stall: 'headers' });
    expect(await refreshRemoteControl({ timeoutMs: 100 }, { forceNetwork: true })).toMatchObject({ action: 'maintenance_block', source: 'cache' });
    expect(host.requests).toHaveLength(1);
  });

  it('a host that does not answer in time keeps the cached copy', async () => {
    host.setDocument(maintenanceOn);
    await seed();
    host.answer(DOCUMENT_ROUTE, { stall: 'headers' });
    const stalled = fetch;
    vi.spyOn(globalThis, 'fetch').mockImplementation((input, init) => stalled(input, { ...init, signal: AbortSignal.timeout(50) }));
    expect(await refreshRemoteControl({ timeoutMs: 50 }, { forceNetwork: true })).toMatchObject({ action: 'maintenance_block', source: 'cache' });
  });

  it('outside the desktop program the page asks its own host for /remote-control-config', async () => {
    removeFakeBridge();
    const { jsdom } = globalThis as unknown as { jsdom: { reconfigure(options: { url: string }): void } };
    jsdom.reconfigure({ url: `${host.url}/index.html` });
    const result = await fetchRemoteControlConfig({}, { forceNetwork: true });
    expect(result.source).toBe('network');
    expect(host.requests[0]).toMatchObject({ route: WEB_ROUTE, query: { remoteControlTs: expect.stringMatching(/^\d+$/) } });
    expect(cacheEntry().etag).toBe(host.etag);
    localStorage.setItem(CACHE_KEY, JSON.stringify({ ...cacheEntry(), fetchedAt: 0 }));
    await fetchRemoteControlConfig();
    expect(host.requests[1].route).toBe(WEB_ROUTE);
    expect(host.requests[1].query.remoteControlTs).toBeUndefined();
  });

  it.each([
    ['not JSON', '{"config":'],
    ['a list', JSON.stringify([{ config: {} }])],
    ['an entry without a document', JSON.stringify({ fetchedAt: Date.now(), etag: null })],
    ['an entry whose document is a list', JSON.stringify({ config: [], fetchedAt: Date.now(), etag: null })],
    ['an entry whose document has none of its parts', JSON.stringify({ config: {}, fetchedAt: Date.now(), sourceUrl: 'x', etag: null })],
  ])('a kept copy that is %s counts as none: the document is fetched', async (_case, stored) => {
    localStorage.setItem(CACHE_KEY, stored);
    expect(await fetchRemoteControlConfig()).toMatchObject({ source: 'network' });
    expect(host.requests).toHaveLength(1);
    expect(cacheEntry()).toMatchObject({ sourceUrl: `${host.url}/quillo-desktop.json`, etag: host.etag });
  });

  it('storage that refuses the copy: the fetched document still serves, with a warning', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('full', 'QuotaExceededError');
    });
    host.setDocument(maintenanceOn);
    expect(await refreshRemoteControl({}, { forceNetwork: true })).toMatchObject({ action: 'maintenance_block', source: 'network' });
    expect(warn).toHaveBeenCalledWith('[RemoteControl] Failed to save remote-control cache.');
  });

  it('no document address: nothing is fetched, the kept copy or the default serves', async () => {
    expect(await fetchRemoteControlConfig({ configUrl: '' })).toEqual({ config: expect.objectContaining({ updatedAt: '1970-01-01T00:00:00.000Z' }), source: 'default' });
    host.setDocument(maintenanceOn);
    await seed();
    expect(await refreshRemoteControl({ configUrl: '' }, { forceNetwork: true })).toMatchObject({ action: 'maintenance_block', source: 'cache' });
    expect(host.requests).toHaveLength(0);
  });

  it('the client switched off fetches nothing and allows', async () => {
    host.setDocument(maintenanceOn);
    expect(await refreshRemoteControl({ enabled: false }, { forceNetwork: true })).toMatchObject({ action: 'allow', source: 'default' });
    expect(host.requests).toHaveLength(0);
  });
});
