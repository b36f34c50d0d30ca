// Reading the policy document and judging the running version against it.
import type {
  LocalVersionInfo,
  PlatformUpdatePolicy,
  PolicyPlatform,
  RemoteControlConfig,
  RemoteControlEvaluation,
  RemoteControlSource,
  RemoteMaintenance,
  RemoteControlStatus,
  RemoteControlVerdict,
} from './types';

const EPOCH = new Date(0).toISOString();
const PLATFORMS: PolicyPlatform[] = ['windows', 'macos', 'linux'];

export const DEFAULT_MAINTENANCE_TITLE = 'Maintenance Mode';
export const DEFAULT_MAINTENANCE_MESSAGE = 'We are improving Quillo. Please try again shortly.';
export const DEFAULT_UPDATE_REQUIRED_TITLE = 'Update Required';
export const DEFAULT_UPDATE_REQUIRED_MESSAGE = 'Please update Quillo to continue.';
const UPDATE_AVAILABLE_TITLE = 'Update Available';
const UPDATE_AVAILABLE_MESSAGE = 'A newer version of Quillo is available.';

export const defaultRemoteControlConfig: RemoteControlConfig = Object.freeze({
  schemaVersion: 1,
  updatedAt: EPOCH,
  maintenance: { enabled: false, title: DEFAULT_MAINTENANCE_TITLE, message: DEFAULT_MAINTENANCE_MESSAGE },
  updatePolicy: { windows: null, macos: null, linux: null },
}) as RemoteControlConfig;

const isObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

function text(value: unknown): string | undefined {
  if (typeof value !== 'string') return undefined;
  const trimmed = value.trim();
  return trimmed ? trimmed : undefined;
}

function wholeNumber(value: unknown): number | undefined {
  const number = Number(value);
  return value !== null && value !== '' && typeof value !== 'boolean' && Number.isFinite(number) && number >= 0 ? Math.round(number) : undefined;
}

function unique<T>(values: (T | undefined)[]): T[] | undefined {
  const kept = [...new Set(values.filter((value): value is T => value !== undefined))];
  return kept.length > 0 ? kept : undefined;
}

function parseMaintenance(value: unknown): RemoteMaintenance {
  const record = isObject(value) ? value : {};
  return {
    enabled: record.enabled === true,
    title: text(record.title) ?? DEFAULT_MAINTENANCE_TITLE,
    message: text(record.message) ?? DEFAULT_MAINTENANCE_MESSAGE,
  };
}

function parsePlatformPolicy(value: unknown, downloadUrl: string | null): PlatformUpdatePolicy | null {
  if (!isObject(value)) return null;
  const blockedBuilds = Array.isArray(value.blockedBuilds) ? unique(value.blockedBuilds.map(wholeNumber)) : undefined;
  const blockedVersions = Array.isArray(value.blockedVersions) ? unique(value.blockedVersions.map(text)) : undefined;
  const blocking = value.blocking === true;
  const required = blocking || blockedBuilds !== undefined || blockedVersions !== undefined;
  const policy: PlatformUpdatePolicy = {
    blocking,
    title: text(value.title) ?? (required ? DEFAULT_UPDATE_REQUIRED_TITLE : UPDATE_AVAILABLE_TITLE),
    message: text(value.message) ?? (required ? DEFAULT_UPDATE_REQUIRED_MESSAGE : UPDATE_AVAILABLE_MESSAGE),
    storeUrl: text(value.storeUrl) ?? downloadUrl,
  };
  const minBuild = wholeNumber(value.minBuild);
  const latestVersion = text(value.latestVersion);
  // Stryker disable ConditionalExpression: a key set to undefined reads, and stores as JSON, as an absent one
  if (minBuild !== undefined) policy.minBuild = minBuild;
  if (latestVersion !== undefined) policy.latestVersion = latestVersion;
  if (blockedBuilds) policy.blockedBuilds = blockedBuilds;
  if (blockedVersions) policy.blockedVersions = blockedVersions;
  // Stryker restore ConditionalExpression
  return policy;
}

function parseUpdatedAt(value: unknown): string {
  if (typeof value !== 'string') return EPOCH;
  const time = Date.parse(value);
  return Number.isFinite(time) ? new Date(time).toISOString() : EPOCH;
}

export function parseRemoteControlConfig(value: unknown, options: { downloadUrl?: string | null } = {}): RemoteControlConfig | null {
  if (!isObject(value) || value.schemaVersion !== 1) return null;
  const policies = isObject(value.updatePolicy) ? value.updatePolicy : {};
  const downloadUrl = options.downloadUrl ?? null;
  return {
    schemaVersion: 1,
    updatedAt: parseUpdatedAt(value.updatedAt),
    maintenance: parseMaintenance(value.maintenance),
    updatePolicy: {
      windows: parsePlatformPolicy(policies.windows, downloadUrl),
      macos: parsePlatformPolicy(policies.macos, downloadUrl),
      linux: parsePlatformPolicy(policies.linux, downloadUrl),
    },
  };
}

// A version part read as its leading digits: "2-beta" is 2; "beta" and "-2" are 0 (Number('')).
export function leadingNumber(part: string): number {
  // Stryker disable next-line Regex: \d* matches at the start of every text, so the anchor changes nothing
  return Number(/^\d*/.exec(part)![0]);
}

// Dotted versions compared part by part, a missing part 0. A blank text gives the one part 0,
// which compares as no parts at all.
export function compareVersions(left: string, right: string): 1 | -1 | 0 {
  const parts = (version: string) => version.trim().split('.').map(leadingNumber);
  const a = parts(left);
  const b = parts(right);
  // Stryker disable next-line EqualityOperator: one turn more compares two missing parts, 0 with 0
  for (let i = 0; i < Math.max(a.length, b.length); i += 1) {
    const difference = (a[i] ?? 0) - (b[i] ?? 0);
    // Stryker disable next-line EqualityOperator: the difference is not 0 here
    if (difference !== 0) return difference > 0 ? 1 : -1;
  }
  return 0;
}

export function updateTargetKey(platform: string, policy: PlatformUpdatePolicy): string {
  return `${platform}:${policy.minBuild ?? 0}:${policy.latestVersion ?? 'unknown'}`;
}

function platformPolicy(config: RemoteControlConfig, platform: string): PlatformUpdatePolicy | null {
  return (PLATFORMS as string[]).includes(platform) ? (config.updatePolicy[platform as PolicyPlatform] ?? null) : null;
}

export interface EvaluationInput {
  config: RemoteControlConfig;
  source: RemoteControlSource;
  versionInfo: LocalVersionInfo;
}

// `versionKnown` false judges only maintenance: until the running version is known, version
// rules would judge "unknown" (build 0) and block an up-to-date program.
export function evaluateRemoteControl({ config, source, versionInfo }: EvaluationInput, versionKnown = true): RemoteControlEvaluation {
  const policy = platformPolicy(config, versionInfo.platform);
  const base = { source, config, versionInfo, maintenance: config.maintenance, storeUrl: null };
  if (config.maintenance.enabled) {
    const { title, message } = config.maintenance;
    return { ...base, action: 'maintenance_block', reason: 'maintenance_enabled', updatePolicy: policy, title, message };
  }
  if (!policy) return { ...base, action: 'allow', reason: 'allow', updatePolicy: null };
  const allow: RemoteControlEvaluation = { ...base, action: 'allow', reason: 'allow', updatePolicy: policy };
  if (!versionKnown) return allow;
  const update = { ...base, updatePolicy: policy, title: policy.title, message: policy.message, storeUrl: policy.storeUrl ?? null };
  if (policy.blockedBuilds?.includes(versionInfo.buildCode)) {
    return { ...update, action: 'hard_update_block', reason: 'blocked_specific_build' };
  }
  if (policy.blockedVersions?.some((version) => compareVersions(versionInfo.versionName, version) === 0)) {
    return { ...update, action: 'hard_update_block', reason: 'blocked_specific_version' };
  }
  const { minBuild, latestVersion } = policy;
  const due =
    latestVersion !== undefined
      ? compareVersions(versionInfo.versionName, latestVersion) < 0
      : minBuild !== undefined && versionInfo.buildCode > 0 && versionInfo.buildCode < minBuild;
  if (due) {
    return {
      ...update,
      action: policy.blocking ? 'hard_update_block' : 'soft_update_prompt',
      reason: 'below_min_build',
      targetKey: updateTargetKey(versionInfo.platform, policy),
    };
  }
  return allow;
}

export function remoteControlStatus(evaluation: RemoteControlEvaluation): RemoteControlStatus {
  if (evaluation.action === 'soft_update_prompt') return 'soft_update';
  return isRemoteBlocked(evaluation) ? 'blocked' : 'allow';
}

export function isRemoteBlocked(evaluation: RemoteControlVerdict): boolean {
  return evaluation.action === 'maintenance_block' || evaluation.action === 'hard_update_block';
}

// The texts of a dictation refused while blocked.
export function blockedGateTexts(evaluation: RemoteControlVerdict): { title: string; message: string } {
  const maintenance = evaluation.action === 'maintenance_block';
  return {
    title: evaluation.title ?? (maintenance ? 'Quillo is unavailable' : DEFAULT_UPDATE_REQUIRED_TITLE),
    message:
      evaluation.message ??
      (maintenance
        ? 'Quillo is temporarily unavailable. Please try again shortly.'
        : 'A newer version of Quillo is available. Please update to continue dictation.'),
  };
}

export function softUpdateToastTexts(evaluation: RemoteControlVerdict): { title: string; message: string } {
  return { title: evaluation.title ?? UPDATE_AVAILABLE_TITLE, message: evaluation.message ?? UPDATE_AVAILABLE_MESSAGE };
}
