// Fetching the policy document (through the desktop program, else from the page's own host),
// keeping the last good copy, and the refresh that never fails.
import { invoke, isInsideApp } from '../bridge';
import { defaultRemoteControlConfig, evaluateRemoteControl, parseRemoteControlConfig } from './evaluate';
import { resolveRemoteControlOptions } from './options';
import { isSoftUpdateDue, readCacheEntry, writeCacheEntry } from './storage';
import type {
  RemoteControlConfig,
  RemoteControlEvaluation,
  RemoteControlFlags,
  RemoteControlOptions,
  RemoteControlResponse,
  RemoteControlSource,
} from './types';
import { currentVersionInfo, isVersionInfoSettled } from './version';

export const WEB_CONFIG_PATH = '/remote-control-config';

export interface FetchedConfig {
  config: RemoteControlConfig;
  source: RemoteControlSource;
}

export async function fetchRemoteControlViaWeb(timeoutMs: number, flags: { forceNetwork?: boolean } = {}): Promise<RemoteControlResponse> {
  const address = new URL(WEB_CONFIG_PATH, location.href);
  if (flags.forceNetwork) address.searchParams.set('remoteControlTs', String(Date.now()));
  const response = await fetch(address, {
    cache: flags.forceNetwork ? 'no-store' : 'default',
    signal: AbortSignal.timeout(Math.max(timeoutMs, 1)),
  });
  // Stryker disable next-line ConditionalExpression: a 304's body is never read: the kept copy serves, or the fetch fails as HTTP_304
  const body = response.status === 304 ? null : await response.text();
  return { status: response.status, ok: response.ok, body, etag: response.headers.get('ETag') };
}

export async function fetchRemoteControlConfig(
  given: Partial<RemoteControlOptions> = {},
  flags: { forceNetwork?: boolean } = {},
): Promise<FetchedConfig> {
  const options = resolveRemoteControlOptions(given);
  const defaultAnswer: FetchedConfig = { config: defaultRemoteControlConfig, source: 'default' };
  if (!options.enabled) return defaultAnswer;
  const cached = readCacheEntry();
  const fromCache = cached ? { config: cached.config, source: 'cache' as const } : null;
  const cachedOr = (error: string): FetchedConfig => {
    if (fromCache) return fromCache;
    throw new Error(error);
  };
  const url = options.configUrl;
  if (!url) return fromCache ?? defaultAnswer;
  const forceNetwork = flags.forceNetwork === true;
  if (!forceNetwork && fromCache && Date.now() - cached!.fetchedAt < options.staleAfterMs) return fromCache;

  let response: RemoteControlResponse;
  try {
    response = isInsideApp()
      ? await invoke<RemoteControlResponse>('remote_control_fetch', { url, timeoutMs: options.timeoutMs, etag: cached?.etag ?? null, forceNetwork })
      : await fetchRemoteControlViaWeb(options.timeoutMs, { forceNetwork });
  } catch (error) {
    if (fromCache) return fromCache;
    throw error;
  }
  if (response.status === 304 && cached) {
    writeCacheEntry({ ...cached, fetchedAt: Date.now(), sourceUrl: url, etag: response.etag ?? cached.etag ?? null });
    return fromCache!;
  }
  // Stryker disable next-line ConditionalExpression: a final HTTP answer, the only kind either road hands back, is never below 200
  if (response.status < 200 || response.status > 299) return cachedOr(`HTTP_${response.status}`);
  if (!response.body) return cachedOr('EMPTY_REMOTE_CONTROL_CONFIG');
  const config = parseRemoteControlConfig(JSON.parse(response.body), options);
  if (!config) return cachedOr('INVALID_REMOTE_CONTROL_CONFIG');
  writeCacheEntry({ config, fetchedAt: Date.now(), sourceUrl: url, etag: response.etag ?? null });
  return { config, source: 'network' };
}

function evaluateNow({ config, source }: FetchedConfig): RemoteControlEvaluation {
  return evaluateRemoteControl({ config, source, versionInfo: currentVersionInfo() }, isVersionInfoSettled());
}

export function applySoftUpdateDismissal(
  evaluation: RemoteControlEvaluation,
  given: Partial<RemoteControlOptions> = {},
  flags: RemoteControlFlags = {},
): RemoteControlEvaluation {
  if (flags.ignoreSoftUpdateDismissal || evaluation.action !== 'soft_update_prompt') return evaluation;
  const { softUpdateDismissWindowMs } = resolveRemoteControlOptions(given);
  return isSoftUpdateDue(evaluation.targetKey, softUpdateDismissWindowMs)
    ? evaluation
    : { ...evaluation, action: 'allow', reason: 'soft_update_dismissed' };
}

function cachedOrDefault(given: Partial<RemoteControlOptions>): FetchedConfig {
  const cached = resolveRemoteControlOptions(given).enabled ? readCacheEntry() : null;
  return cached ? { config: cached.config, source: 'cache' } : { config: defaultRemoteControlConfig, source: 'default' };
}

export function resolveStartupEvaluation(given: Partial<RemoteControlOptions> = {}): RemoteControlEvaluation {
  return evaluateNow(cachedOrDefault(given));
}

export function resolveCachedEvaluation(given: Partial<RemoteControlOptions> = {}, flags: RemoteControlFlags = {}): RemoteControlEvaluation {
  return applySoftUpdateDismissal(evaluateNow(cachedOrDefault(given)), given, flags);
}

export async function refreshRemoteControl(
  given: Partial<RemoteControlOptions> = {},
  flags: RemoteControlFlags = {},
): Promise<RemoteControlEvaluation> {
  try {
    const fetched = await fetchRemoteControlConfig(given, flags);
    return applySoftUpdateDismissal(evaluateNow(fetched), given, flags);
  } catch {
    return resolveCachedEvaluation(given, flags);
  }
}
