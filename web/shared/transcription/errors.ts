// The transcription client's one error type, its categories with their user texts, and the
// classification of whatever a request failed with.
import { APIConnectionTimeoutError, APIError, APIUserAbortError } from 'groq-sdk';

export type TranscriptionErrorCategory =
  | 'missing_api_key'
  | 'unsupported_audio'
  | 'empty_audio'
  | 'audio_too_large'
  | 'audio_too_short'
  | 'silent_audio'
  | 'invalid_audio'
  | 'invalid_api_key'
  | 'permission_denied'
  | 'model_unavailable'
  | 'rate_limited'
  | 'temporary_request_error'
  | 'service_unavailable'
  | 'timeout'
  | 'network_error'
  | 'no_speech'
  | 'overall_timeout';

// What the user sees; the dictation shows these unchanged.
export const TRANSCRIPTION_MESSAGES = {
  missing_api_key: 'Groq API key is missing. Add it in Settings first.',
  unsupported_audio: 'This audio format is not supported. Record the audio again and retry.',
  empty_audio: 'The recording is empty or incomplete. Speak for a moment and try again.',
  audio_too_large: 'The recording is too large to transcribe. Record a shorter clip and try again.',
  audio_too_short: 'The recording is too short. Speak for a moment and try again.',
  silent_audio: 'No audio was detected. Check your microphone and try again.',
  damaged_audio: 'The saved audio is damaged or incomplete. Record it again and retry.',
  unreadable_audio: 'Groq could not read this audio. Record it again and retry.',
  invalid_api_key: 'Your Groq API key is invalid. Update it in Settings and try again.',
  permission_denied: 'This Groq API key cannot transcribe audio. Check its permissions.',
  model_unavailable: 'The selected transcription model is unavailable. Choose another model in Settings.',
  rate_limited: "Groq's transcription limit was reached.",
  service_unavailable: 'The transcription service is temporarily unavailable. Try again shortly.',
  timeout: 'Transcription timed out. Check your connection and try again.',
  network_error: 'Unable to reach Groq. Check your internet connection and try again.',
  no_speech: 'No speech was detected. Check your microphone and record again.',
  overall_timeout: 'Transcription took too long. Check your connection and try again.',
} as const;

export class TranscriptionRequestError extends Error {
  readonly category: TranscriptionErrorCategory;
  readonly status?: number;

  constructor(message: string, category: TranscriptionErrorCategory, status?: number) {
    super(message);
    this.name = 'TranscriptionRequestError';
    this.category = category;
    if (status !== undefined) this.status = status;
  }
}

export interface TranscriptionErrorInfo {
  category: TranscriptionErrorCategory;
  message: string;
  retryable: boolean;
  retryAfterMs?: number;
  status?: number;
}

function info(category: TranscriptionErrorCategory, message: string, retryable: boolean, status?: number): TranscriptionErrorInfo {
  return status === undefined ? { category, message, retryable } : { category, message, retryable, status };
}

function statusOf(error: unknown): number | undefined {
  const status = error instanceof APIError ? error.status : (error as { status?: unknown } | null)?.status;
  return typeof status === 'number' && Number.isFinite(status) ? status : undefined;
}

function headerOf(error: unknown, name: string): string | undefined {
  const headers = (error as { headers?: unknown } | null)?.headers;
  if (!headers || typeof headers !== 'object') return undefined;
  const value =
    typeof (headers as Headers).get === 'function' ? (headers as Headers).get(name) : (headers as Record<string, unknown>)[name];
  return typeof value === 'string' && value.trim() !== '' ? value.trim() : undefined;
}

const DECIMAL_NUMBER = /^[-+]?(\d+(\.\d*)?|\.\d+)$/;

// The delay a rate-limited answer asks for: "retry-after-ms" (milliseconds), else "retry-after"
// (seconds or an HTTP date). Tested as a number first, since a bare "2" also parses as a date.
export function parseRetryAfterMs(error: unknown, now: number = Date.now()): number | undefined {
  const milliseconds = headerOf(error, 'retry-after-ms');
  const value = milliseconds ?? headerOf(error, 'retry-after');
  if (value === undefined) return undefined;
  if (DECIMAL_NUMBER.test(value)) {
    const number = Number(value);
    return Math.max(0, milliseconds !== undefined ? number : number * 1000);
  }
  const date = Date.parse(value);
  return Number.isNaN(date) ? undefined : Math.max(0, date - now);
}

function isTimeout(error: unknown): boolean {
  if (error instanceof APIConnectionTimeoutError) return true;
  if (!error || typeof error !== 'object') return false;
  const { name, message } = error as { name?: unknown; message?: unknown };
  return name === 'APIConnectionTimeoutError' || (typeof message === 'string' && /timed out/i.test(message));
}

function rateLimitMessage(retryAfterMs: number | undefined): string {
  if (retryAfterMs === undefined || retryAfterMs <= 0) return TRANSCRIPTION_MESSAGES.rate_limited;
  return `${TRANSCRIPTION_MESSAGES.rate_limited} Try again in ${Math.max(1, Math.ceil(retryAfterMs / 1000))}s.`;
}

export function classifyTranscriptionError(error: unknown, now: number = Date.now()): TranscriptionErrorInfo {
  if (error instanceof TranscriptionRequestError) return info(error.category, error.message, false, error.status);
  const status = statusOf(error);
  if (status === 400 || status === 422) return info('invalid_audio', TRANSCRIPTION_MESSAGES.unreadable_audio, false, status);
  if (status === 401) return info('invalid_api_key', TRANSCRIPTION_MESSAGES.invalid_api_key, false, status);
  if (status === 403) return info('permission_denied', TRANSCRIPTION_MESSAGES.permission_denied, false, status);
  if (status === 404) return info('model_unavailable', TRANSCRIPTION_MESSAGES.model_unavailable, false, status);
  if (status === 413) return info('audio_too_large', TRANSCRIPTION_MESSAGES.audio_too_large, false, status);
  if (status === 429) {
    const retryAfterMs = parseRetryAfterMs(error, now);
    const rateLimited = info('rate_limited', rateLimitMessage(retryAfterMs), true, status);
    return retryAfterMs === undefined ? rateLimited : { ...rateLimited, retryAfterMs };
  }
  if (status === 408 || status === 409) return info('temporary_request_error', TRANSCRIPTION_MESSAGES.service_unavailable, true, status);
  if (status !== undefined && status >= 500) return info('service_unavailable', TRANSCRIPTION_MESSAGES.service_unavailable, true, status);
  if (isTimeout(error)) return info('timeout', TRANSCRIPTION_MESSAGES.timeout, true, status);
  return info('network_error', TRANSCRIPTION_MESSAGES.network_error, true, status);
}

// For the dictation's analytics and failure handling: a cancellation is its own category.
export function summarizeTranscriptionError(error: unknown): { category: TranscriptionErrorCategory | 'cancelled'; retryable: boolean } {
  if (error instanceof APIUserAbortError || (error as { name?: unknown } | null)?.name === 'AbortError') {
    return { category: 'cancelled', retryable: false };
  }
  const { category, retryable } = classifyTranscriptionError(error);
  return { category, retryable };
}
