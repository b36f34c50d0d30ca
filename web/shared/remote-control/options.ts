// The client's options: a value given by the caller, else a text fixed at build time, else the
// default. The document's default address is the policy host of web/shared/services.
import { serviceAddress } from '../services';
import type { RemoteControlOptions } from './types';

export interface RemoteControlBuildSettings {
  enabled?: string;
  configUrl?: string;
  timeoutMs?: string;
  staleAfterMs?: string;
  deferredRefreshMs?: string;
  softUpdateDismissWindowMs?: string;
  downloadUrl?: string;
  versionName?: string;
  buildCode?: string;
}

declare const __QUILLO_REMOTE_CONTROL_BUILD__: RemoteControlBuildSettings | undefined;

export const REMOTE_CONTROL_BUILD_SETTINGS: RemoteControlBuildSettings =
  typeof __QUILLO_REMOTE_CONTROL_BUILD__ === 'object' && __QUILLO_REMOTE_CONTROL_BUILD__ ? __QUILLO_REMOTE_CONTROL_BUILD__ : {};

export const POLICY_DOCUMENT_PATH = '/quillo-desktop.json';

export function buildBoolean(text: string | undefined): boolean | undefined {
  const value = text?.trim().toLowerCase();
  // Stryker disable next-line ConditionalExpression,StringLiteral: the one boolean setting defaults to true, so a text read as true and one not read alike leave the client on
  if (value === 'true' || value === '1' || value === 'yes') return true;
  if (value === 'false' || value === '0' || value === 'no') return false;
  return undefined;
}

export function buildNumber(text: string | undefined): number | undefined {
  // Number() reads past surrounding spaces, and a blank text as 0, which is refused.
  const value = Number(text);
  return Number.isFinite(value) && value > 0 ? Math.round(value) : undefined;
}

export function buildText(text: string | undefined): string | undefined {
  const value = text?.trim();
  return value ? value : undefined;
}

// A GitHub file page (https://github.com/owner/repo/blob/path) becomes its raw content address.
export function rawGitHubUrl(url: string): string {
  const match = /^https:\/\/github\.com\/([^/]+)\/([^/]+)\/blob\/(.+)$/.exec(url);
  return match ? `https://raw.githubusercontent.com/${match[1]}/${match[2]}/${match[3]}` : url;
}

export function resolveRemoteControlOptions(
  given: Partial<RemoteControlOptions> = {},
  build: RemoteControlBuildSettings = REMOTE_CONTROL_BUILD_SETTINGS,
): RemoteControlOptions {
  const builtUrl = buildText(build.configUrl);
  return {
    enabled: given.enabled ?? buildBoolean(build.enabled) ?? true,
    configUrl: given.configUrl ?? (builtUrl ? rawGitHubUrl(builtUrl) : `${serviceAddress('policy')}${POLICY_DOCUMENT_PATH}`),
    timeoutMs: given.timeoutMs ?? buildNumber(build.timeoutMs) ?? 3_500,
    staleAfterMs: given.staleAfterMs ?? buildNumber(build.staleAfterMs) ?? 54_000_000,
    deferredRefreshMs: given.deferredRefreshMs ?? buildNumber(build.deferredRefreshMs) ?? 1_000,
    softUpdateDismissWindowMs: given.softUpdateDismissWindowMs ?? buildNumber(build.softUpdateDismissWindowMs) ?? 86_400_000,
    downloadUrl: given.downloadUrl !== undefined ? given.downloadUrl : (buildText(build.downloadUrl) ?? null),
  };
}
