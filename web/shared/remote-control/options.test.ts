// The policy client's options: what the caller gives, else the texts the build fixed, else the
// defaults; a build text that cannot be read counts as not given.
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { SERVICE_ADDRESSES_GLOBAL } from '../services';
import { resolveRemoteControlOptions, type RemoteControlBuildSettings } from './options';
import type { RemoteControlOptions } from './types';

const POLICY_HOST = 'http://127.0.0.1:9';
const DEFAULTS: RemoteControlOptions = {
  enabled: true,
  configUrl: `${POLICY_HOST}/quillo-desktop.json`,
  timeoutMs: 3_500,
  staleAfterMs: 54_000_000,
  deferredRefreshMs: 1_000,
  softUpdateDismissWindowMs: 86_400_000,
  downloadUrl: null,
};

describe('policy client options', () => {
  const globals = globalThis as Record<string, unknown>;
  beforeEach(() => {
    globals[SERVICE_ADDRESSES_GLOBAL] = { policy: POLICY_HOST };
  });
  afterEach(() => {
    delete globals[SERVICE_ADDRESSES_GLOBAL];
  });

  it('nothing given and nothing built: the policy host\'s document, switched on, the default timings', () => {
    expect(resolveRemoteControlOptions({}, {})).toEqual(DEFAULTS);
  });

  const built: [string, RemoteControlBuildSettings, Partial<RemoteControlOptions>][] = [
    ...['false', ' FALSE ', '0', 'no', 'No'].map((enabled): [string, RemoteControlBuildSettings, Partial<RemoteControlOptions>] => [
      `enabled "${enabled}" switches the client off`,
      { enabled },
      { enabled: false },
    ]),
    ...['true', ' True ', '1', 'yes', 'off', ''].map((enabled): [string, RemoteControlBuildSettings, Partial<RemoteControlOptions>] => [
      `enabled "${enabled}" leaves it on`,
      { enabled },
      { enabled: true },
    ]),
    [
      'a GitHub file page is fetched from its raw address',
      { configUrl: ' https://github.com/quillo-app/policy/blob/main/desktop.json ' },
      { configUrl: 'https://raw.githubusercontent.com/quillo-app/policy/main/desktop.json' },
    ],
    ['any other address is fetched as it stands', { configUrl: 'https://policy.test/q.json' }, { configUrl: 'https://policy.test/q.json' }],
    ['an address that only holds a GitHub file page stays as it is', { configUrl: 'https://proxy.test/?u=https://github.com/a/b/blob/main/q.json' }, {
      configUrl: 'https://proxy.test/?u=https://github.com/a/b/blob/main/q.json' }],
    ['a GitHub address that is no file page stays as it is', { configUrl: 'https://github.com/quillo-app/policy' }, { configUrl: 'https://github.com/quillo-app/policy' }],
    ['a blank address is the policy host\'s document', { configUrl: '   ' }, { configUrl: DEFAULTS.configUrl }],
    [
      'numbers are trimmed and rounded',
      { timeoutMs: ' 1200.6 ', staleAfterMs: '60000', deferredRefreshMs: '5', softUpdateDismissWindowMs: '3600000' },
      { timeoutMs: 1201, staleAfterMs: 60_000, deferredRefreshMs: 5, softUpdateDismissWindowMs: 3_600_000 },
    ],
    ['a zero, negative, blank or unreadable number takes the default', { timeoutMs: '0', staleAfterMs: '-5', deferredRefreshMs: ' ', softUpdateDismissWindowMs: 'soon' }, {}],
    ['an endless number takes the default', { timeoutMs: 'Infinity' }, {}],
    ['the download address is trimmed', { downloadUrl: ' https://quillo.app/download ' }, { downloadUrl: 'https://quillo.app/download' }],
    ['a blank download address is none', { downloadUrl: '  ' }, { downloadUrl: null }],
  ];
  it.each(built)('built: %s', (_case, build, expected) => {
    expect(resolveRemoteControlOptions({}, build)).toEqual({ ...DEFAULTS, ...expected });
  });

  it('what the caller gives wins over the build, a download address of null included', () => {
    const build: RemoteControlBuildSettings = {
      enabled: 'true',
      configUrl: 'https://policy.test/built.json',
      timeoutMs: '100',
      staleAfterMs: '200',
      deferredRefreshMs: '300',
      softUpdateDismissWindowMs: '400',
      downloadUrl: 'https://built.test/download',
    };
    const given: RemoteControlOptions = {
      enabled: false,
      configUrl: 'https://github.com/a/b/blob/main/given.json',
      timeoutMs: 1,
      staleAfterMs: 2,
      deferredRefreshMs: 3,
      softUpdateDismissWindowMs: 4,
      downloadUrl: null,
    };
    expect(resolveRemoteControlOptions(given, build)).toEqual(given);
    expect(resolveRemoteControlOptions({ enabled: true, configUrl: '' }, { enabled: 'no' })).toMatchObject({ enabled: true, configUrl: '' });
  });
});
