// The policy document after parsing, the local version it is judged against, and the verdict.
export interface RemoteMaintenance {
  enabled: boolean;
  title: string;
  message: string;
}

export interface PlatformUpdatePolicy {
  minBuild?: number;
  latestVersion?: string;
  blockedBuilds?: number[];
  blockedVersions?: string[];
  blocking: boolean;
  title: string;
  message: string;
  storeUrl: string | null;
}

export type PolicyPlatform = 'windows' | 'macos' | 'linux';

export interface RemoteControlConfig {
  schemaVersion: 1;
  updatedAt: string;
  maintenance: RemoteMaintenance;
  updatePolicy: Record<PolicyPlatform, PlatformUpdatePolicy | null>;
}

export interface LocalVersionInfo {
  platform: string;
  versionName: string;
  buildCode: number;
}

export type RemoteControlAction = 'allow' | 'maintenance_block' | 'hard_update_block' | 'soft_update_prompt';
export type RemoteControlReason =
  | 'allow'
  | 'maintenance_enabled'
  | 'blocked_specific_build'
  | 'blocked_specific_version'
  | 'below_min_build'
  | 'soft_update_dismissed';
export type RemoteControlSource = 'default' | 'cache' | 'network';
export type RemoteControlStatus = 'allow' | 'soft_update' | 'blocked';

export interface RemoteControlEvaluation {
  action: RemoteControlAction;
  source: RemoteControlSource;
  reason: RemoteControlReason;
  config: RemoteControlConfig;
  versionInfo: LocalVersionInfo;
  maintenance: RemoteMaintenance;
  updatePolicy: PlatformUpdatePolicy | null;
  title?: string;
  message?: string;
  storeUrl: string | null;
  targetKey?: string;
}

// The part of an evaluation that code outside the client reads (the dictation's gate and toast).
export type RemoteControlVerdict = Pick<RemoteControlEvaluation, 'action' | 'title' | 'message' | 'targetKey'> & { storeUrl?: string | null };

export interface RemoteControlOptions {
  enabled: boolean;
  configUrl: string;
  timeoutMs: number;
  staleAfterMs: number;
  deferredRefreshMs: number;
  softUpdateDismissWindowMs: number;
  downloadUrl: string | null;
}

export interface RemoteControlFlags {
  forceNetwork?: boolean;
  ignoreSoftUpdateDismissal?: boolean;
}

// The answer of the native `remote_control_fetch` command, and of the page's own fetch.
export interface RemoteControlResponse {
  status: number;
  ok: boolean;
  body: string | null;
  etag: string | null;
}

export interface RemoteControlCacheEntry {
  config: RemoteControlConfig;
  fetchedAt: number;
  sourceUrl: string;
  etag: string | null;
}
