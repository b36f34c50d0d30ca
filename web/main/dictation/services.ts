// What the dictation asks of the remote policy client, the usage analytics client and the
// enhancement engine; the main page hands in the real modules (pageDictation.ts).
import type { RemoteControlFlags, RemoteControlVerdict } from '../../shared/remote-control/types';
import type { EnhancementMode, EnhancementProvider } from '../../shared/settings/types';

export interface DictationPolicy {
  // The evaluation held right now; the gate never fetches.
  evaluation(): RemoteControlVerdict;
  openStore(): unknown;
  refreshNow(flags: RemoteControlFlags): Promise<RemoteControlVerdict>;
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

// The policy verdict's judgement and texts, and the analytics vocabulary's buckets and codes.
export { blockedGateTexts, isRemoteBlocked, softUpdateToastTexts } from '../../shared/remote-control/evaluate';
export { analyticsErrorCode, durationBucket } from '../../shared/analytics/vocabulary';

// An abort ends an operation silently.
export function isAbortError(error: unknown): boolean {
  if (!error || typeof error !== 'object') return false;
  const { name, message } = error as { name?: unknown; message?: unknown };
  if (name === 'AbortError' || name === 'APIUserAbortError') return true;
  return typeof message === 'string' && /abort/i.test(message);
}
