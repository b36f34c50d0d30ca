// The version the policy judges: the desktop program's answer, else what the page build knows,
// with the platform read from the browser.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge, removeFakeBridge, type FakeBridge } from '../testing/fakeBridge';
import { currentVersionInfo, fallbackVersionInfo, forgetLocalVersionInfo, isVersionInfoSettled, loadLocalVersionInfo } from './version';
import type { RemoteControlBuildSettings } from './options';

describe('the version the page build knows', () => {
  const cases: [string, RemoteControlBuildSettings, string, number][] = [
    ['a trimmed version and no build number: major, minor and patch make the build', { versionName: ' 1.2.3 ' }, '1.2.3', 123],
    ['a build number given as text wins', { versionName: '1.0.4', buildCode: ' 107 ' }, '1.0.4', 107],
    ['a fractional build number is rounded', { versionName: '1.0.4', buildCode: '104.6' }, '1.0.4', 105],
    ['a build number that is not a number falls back to the version', { versionName: '1.0.4', buildCode: 'next' }, '1.0.4', 104],
    ['a blank build number falls back to the version', { versionName: '2.0.1', buildCode: '  ' }, '2.0.1', 201],
    ['only the first three parts count, each cut at its first non-digit', { versionName: '1.2-beta.3.9' }, '1.2-beta.3.9', 123],
    ['a negative part counts 0', { versionName: '1.-2.3' }, '1.-2.3', 103],
    ['a version of one part is a major version', { versionName: '7' }, '7', 700],
    ['a part of two digits counts whole', { versionName: '1.12.3' }, '1.12.3', 223],
    ['no version is "unknown", build 0', {}, 'unknown', 0],
    ['a blank version is "unknown", build 0', { versionName: '   ' }, 'unknown', 0],
  ];
  it.each(cases)('%s', (_case, build, versionName, buildCode) => {
    expect(fallbackVersionInfo(build)).toMatchObject({ versionName, buildCode });
  });

  const platforms: [string, string, string][] = [
    ['Win32', 'Mozilla/5.0', 'windows'],
    ['', 'Mozilla/5.0 (Windows NT 10.0; Win64; x64)', 'windows'],
    ['MacIntel', 'Mozilla/5.0', 'macos'],
    ['', 'Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)', 'macos'],
    ['Linux x86_64', 'Mozilla/5.0', 'linux'],
    ['', 'Mozilla/5.0 (X11; Linux x86_64)', 'linux'],
    ['iPhone', 'Mozilla/5.0 (iPhone; CPU iPhone OS 17_0)', 'web'],
  ];
  it.each(platforms)('platform text "%s" with agent "%s" is %s', (platform, agent, expected) => {
    vi.spyOn(navigator, 'platform', 'get').mockReturnValue(platform);
    vi.spyOn(navigator, 'userAgent', 'get').mockReturnValue(agent);
    expect(fallbackVersionInfo({}).platform).toBe(expected);
  });

  it('without a navigator the platform is web', () => {
    vi.stubGlobal('navigator', undefined);
    expect(fallbackVersionInfo({}).platform).toBe('web');
  });

  afterEach(() => {
    vi.restoreAllMocks();
    vi.unstubAllGlobals();
  });
});

describe('the desktop program\'s version', () => {
  let bridge: FakeBridge;
  beforeEach(() => {
    forgetLocalVersionInfo();
    bridge = installFakeBridge();
  });
  afterEach(() => {
    removeFakeBridge();
    forgetLocalVersionInfo();
  });

  it.each([
    ['a number', 104.4, 104],
    ['a numeric text', '105', 105],
    ['a blank text', ' ', 0],
    ['something else', { build: 1 }, 0],
    ['a boolean', true, 0],
    ['a list', [105], 0],
  ])('its answer is kept for later evaluations, a build code of %s read as %i', async (_case, buildCode, expected) => {
    bridge.commands.get_local_version_info = () => ({ platform: 'linux', versionName: '1.0.4', buildCode });
    expect(isVersionInfoSettled()).toBe(false);
    const info = await loadLocalVersionInfo();
    expect(info).toEqual({ platform: 'linux', versionName: '1.0.4', buildCode: expected });
    expect(isVersionInfoSettled()).toBe(true);
    expect(currentVersionInfo()).toEqual(info);
  });

  it('a page that has not asked yet counts the version as not known', async () => {
    vi.resetModules();
    const fresh = await import('./version');
    expect(fresh.isVersionInfoSettled()).toBe(false);
  });

  it('a failed command leaves the build\'s version in force, also over an answer kept before', async () => {
    bridge.commands.get_local_version_info = () => ({ platform: 'linux', versionName: '9.9.9', buildCode: 999 });
    await loadLocalVersionInfo();
    bridge.commands.get_local_version_info = () => {
      throw new Error('no such command');
    };
    expect(await loadLocalVersionInfo()).toEqual(fallbackVersionInfo());
    expect(isVersionInfoSettled()).toBe(true);
  });
});
