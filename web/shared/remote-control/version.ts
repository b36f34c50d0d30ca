// The running program's version: from the desktop program, else what the page build knows.
import { invoke } from '../bridge';
import { leadingNumber } from './evaluate';
import { REMOTE_CONTROL_BUILD_SETTINGS, type RemoteControlBuildSettings } from './options';
import type { LocalVersionInfo } from './types';

let kept: LocalVersionInfo | null = null;
let settled = false;

function wholeNumber(value: unknown): number {
  // A blank text reads 0, the same as no number.
  const number = typeof value === 'number' || typeof value === 'string' ? Number(value) : NaN;
  return Number.isFinite(number) ? Math.round(number) : 0;
}

function browserPlatform(): string {
  // Stryker disable next-line StringLiteral: a stand-in text without the platform names reads "web" all the same
  const platform = typeof navigator === 'undefined' ? '' : (navigator.platform ?? '');
  // Stryker disable next-line StringLiteral: as above
  const agent = typeof navigator === 'undefined' ? '' : navigator.userAgent;
  if (platform.startsWith('Win') || agent.includes('Windows')) return 'windows';
  if (platform.startsWith('Mac') || agent.includes('Mac OS')) return 'macos';
  if (platform.startsWith('Linux') || agent.includes('Linux')) return 'linux';
  return 'web';
}

export function fallbackVersionInfo(build: RemoteControlBuildSettings = REMOTE_CONTROL_BUILD_SETTINGS): LocalVersionInfo {
  const versionName = build.versionName?.trim() || 'unknown';
  let buildCode = wholeNumber(build.buildCode);
  if (buildCode === 0) {
    const [major = 0, minor = 0, patch = 0] = versionName.split('.').map(leadingNumber);
    buildCode = major * 100 + minor * 10 + patch;
  }
  return { platform: browserPlatform(), versionName, buildCode };
}

export function currentVersionInfo(): LocalVersionInfo {
  return kept ?? fallbackVersionInfo();
}

// Whether a load of the version has ended (with or without an answer).
export function isVersionInfoSettled(): boolean {
  return settled;
}

export async function loadLocalVersionInfo(): Promise<LocalVersionInfo> {
  try {
    const info = await invoke<Record<string, unknown>>('get_local_version_info');
    kept = { platform: String(info.platform), versionName: String(info.versionName), buildCode: wholeNumber(info.buildCode) };
  } catch {
    // Outside the desktop program, or the command failed: the fallback serves.
    kept = null;
  }
  settled = true;
  return currentVersionInfo();
}

// Tests start each case from a page that has not asked yet.
export function forgetLocalVersionInfo(): void {
  kept = null;
  settled = false;
}
