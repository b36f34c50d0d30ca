// What the dictation asks of the remote policy client, the usage analytics client and the
// enhancement engine. The main page hands in the real modules; until one of them is wired it
// hands in the stand-ins below: no policy document (everything allowed), no analytics opt-in
// (nothing recorded), enhancement off.
import type { EnhancementMode, EnhancementProvider } from '../../shared/settings/types';

export type RemoteAction = 'allow' | 'soft_update_prompt' | 'maintenance_block' | 'hard_update_block';

// The part of a policy evaluation the dictation reads.
export interface PolicyEvaluation {
  action: RemoteAction;
  title?: string;
  message?: string;
  storeUrl?: string | null;
  targetKey?: string;
}

export interface DictationPolicy {
  // The evaluation held right now; the gate never fetches.
  evaluation(): PolicyEvaluation;
  openStore(): unknown;
  refreshNow(flags: { forceNetwork?: boolean; ignoreSoftUpdateDismissal?: boolean }): Promise<PolicyEvaluation>;
  takeSoftUpdateToastAllowance(targetKey: string, perDay?: number): boolean;
}

export type AnalyticsParams = Record<string, string | number | boolean>;

export interface DictationAnalytics {
  track(name: string, params?: AnalyticsParams): void;
  recordProductActivation(): void;
}

export interface EnhanceTextOptions {
  provider: EnhancementProvider;
  mode: EnhancementMode;
  model: string;
  customPrompt?: string;
  signal?: AbortSignal;
}

export type EnhanceText = (text: string, keys: { groqApiKey?: string; geminiApiKey?: string }, options: EnhanceTextOptions) => Promise<string>;

const ALLOW: PolicyEvaluation = { action: 'allow' };

export const NO_POLICY_DOCUMENT: DictationPolicy = {
  evaluation: () => ALLOW,
  openStore: () => false,
  refreshNow: async () => ALLOW,
  takeSoftUpdateToastAllowance: () => false,
};

export const NO_ANALYTICS_OPT_IN: DictationAnalytics = {
  track: () => {},
  recordProductActivation: () => {},
};

export function isRemoteBlocked(evaluation: PolicyEvaluation): boolean {
  return evaluation.action === 'maintenance_block' || evaluation.action === 'hard_update_block';
}

export function blockedGateTexts(evaluation: PolicyEvaluation): { title: string; message: string } {
  const maintenance = evaluation.action === 'maintenance_block';
  return {
    title: evaluation.title || (maintenance ? 'Quillo is unavailable' : 'Update Required'),
    message:
      evaluation.message ||
      (maintenance
        ? 'Quillo is temporarily unavailable. Please try again shortly.'
        : 'A newer version of Quillo is available. Please update to continue dictation.'),
  };
}

export function softUpdateToastTexts(evaluation: PolicyEvaluation): { title: string; message: string } {
  return {
    title: evaluation.title || 'Update Available',
    message: evaluation.message || 'A newer version of Quillo is available.',
  };
}

// The analytics vocabulary's buckets and error codes.
export { analyticsErrorCode, durationBucket } from '../../shared/analytics/vocabulary';

// An abort ends an operation silently.
export function isAbortError(error: unknown): boolean {
  if (!error || typeof error !== 'object') return false;
  const { name, message } = error as { name?: unknown; message?: unknown };
  if (name === 'AbortError' || name === 'APIUserAbortError') return true;
  return typeof message === 'string' && /abort/i.test(message);
}
