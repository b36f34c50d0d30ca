// The fixed vocabulary of usage events: which parameters each event may carry and which values
// they may have. Nothing outside it is queued or sent.
export const ANALYTICS_EVENT_PARAMS = {
  app_started: ['app_version', 'platform'],
  product_activated: ['activation_source'],
  onboarding_completed: ['duration_bucket', 'has_api_key'],
  dictation_started: ['origin', 'input_mode'],
  transcription_started: ['origin', 'provider', 'model'],
  transcription_finished: ['origin', 'provider', 'model', 'duration_bucket', 'latency_ms', 'outcome', 'error_code'],
  recording_failed: ['stage', 'error_code', 'retryable'],
  enhancement_finished: ['provider', 'model', 'duration_bucket', 'latency_ms', 'outcome'],
  insertion_finished: ['source', 'outcome', 'duration_bucket', 'latency_ms'],
  dictation_completed: ['duration_bucket', 'word_count_bucket', 'pasted', 'origin'],
  dictation_failed: ['stage', 'error_code', 'retryable', 'origin'],
  notes_opened: ['source'],
  note_action_completed: ['action', 'outcome'],
  transform_applied: ['transform', 'outcome'],
  settings_changed: ['setting', 'value'],
  app_updated: ['from_version', 'to_version', 'platform'],
  analytics_consent_granted: ['source'],
  screen_view: ['firebase_screen', 'firebase_screen_class'],
} as const satisfies Record<string, readonly string[]>;

export type AnalyticsEventName = keyof typeof ANALYTICS_EVENT_PARAMS;
export type AnalyticsParams = Record<string, unknown>;

export const ANALYTICS_PARAM_VALUES: Readonly<Record<string, readonly string[]>> = {
  activation_source: ['dictation'],
  origin: ['live', 'history_retry'],
  input_mode: ['hotkey', 'overlay', 'onboarding'],
  provider: ['groq', 'google', 'openai', 'unknown'],
  outcome: ['success', 'failed', 'fallback', 'cancelled', 'command_succeeded', 'command_failed'],
  stage: ['recording', 'transcription', 'enhancement', 'insertion', 'dictation', 'retry'],
  error_code: [
    'cancelled', 'configuration', 'permission', 'network', 'input_or_model', 'invalid_audio', 'invalid_api_key',
    'permission_denied', 'model_unavailable', 'audio_too_large', 'rate_limited', 'service_unavailable',
    'temporary_request_error', 'timeout', 'network_error', 'overall_timeout', 'unknown',
  ],
  retryable: ['true', 'false'],
  pasted: ['true', 'false'],
  setting: ['analytics_enabled', 'enhancement_enabled', 'model', 'language', 'hotkey'],
  value: ['true', 'false'],
  action: ['create', 'create_subnote', 'update', 'delete', 'import', 'export', 'open', 'transform'],
  source: ['sidebar', 'history', 'hotkey', 'onboarding', 'settings', 'dictation', 'recent'],
  transform: ['polish', 'fix_grammar', 'prompt_engineer', 'email_writer', 'to_do_list'],
};

export const ANALYTICS_PARAM_RANGES: Readonly<Record<string, { min: number; max: number }>> = {
  latency_ms: { min: 0, max: 600_000 },
};

const MAX_TEXT_LENGTH = 120;

export function filterAnalyticsParams(name: string, params: AnalyticsParams = {}): AnalyticsParams {
  const allowed: readonly string[] = (ANALYTICS_EVENT_PARAMS as Record<string, readonly string[]>)[name] ?? [];
  const kept: AnalyticsParams = {};
  for (const [key, value] of Object.entries(params)) {
    if (!allowed.includes(key) || value === undefined || value === null) continue;
    if (typeof value === 'string' && value.length > MAX_TEXT_LENGTH) continue;
    const range = ANALYTICS_PARAM_RANGES[key];
    if (range && !(typeof value === 'number' && Number.isFinite(value) && value >= range.min && value <= range.max)) continue;
    const values = ANALYTICS_PARAM_VALUES[key];
    if (values && !values.includes(String(value))) continue;
    kept[key] = value;
  }
  return kept;
}

export function durationBucket(seconds: number | null | undefined): string {
  if (seconds === null || seconds === undefined || !Number.isFinite(seconds) || seconds < 0) return 'unknown';
  if (seconds <= 5) return '0_5s';
  if (seconds <= 15) return '6_15s';
  if (seconds <= 30) return '16_30s';
  if (seconds <= 60) return '31_60s';
  return 'over_60s';
}

export function analyticsErrorCode(error: unknown): string {
  const text = (error instanceof Error ? error.message : error === undefined || error === null ? '' : String(error)).toLowerCase();
  const has = (...words: string[]) => words.some((word) => text.includes(word));
  if (has('abort', 'cancel')) return 'cancelled';
  if (has('api key', 'unauthorized')) return 'configuration';
  if (has('permission', 'microphone')) return 'permission';
  if (has('timeout', 'network', 'fetch')) return 'network';
  if (has('model', 'format', 'audio')) return 'input_or_model';
  return 'unknown';
}
