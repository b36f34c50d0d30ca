// One recording to text: a multipart upload to the speech service's transcription endpoint, at
// most two attempts, a limit per request and one for the whole call, progress for the overlay.
// The key comes in as an argument for this one call and is kept nowhere.
import { abortError } from '../recording/abort';
import { base64ToBlob } from '../recording/audioBlob';
import type { TranscriptionProgress } from '../recording/types';
import { createGroqClient } from '../services/groqClient';
import {
  DEFAULT_TRANSCRIPTION_MODEL,
  GROQ_KEY_CHECK_TIMEOUT_MS,
  MAX_TRANSCRIPTION_RETRY_AFTER_MS,
  TRANSCRIPTION_MAX_ATTEMPTS,
  TRANSCRIPTION_OVERALL_TIMEOUT_MS,
  TRANSCRIPTION_REQUEST_TIMEOUT_MS,
  TRANSCRIPTION_WAITING_REPORT_MS,
} from '../settings/constants';
import { AUTO_DETECT_LANGUAGE, LANGUAGES } from '../settings/languages';
import { extractGroqKey } from '../settings/providerKeys';
import { audioFileExtension, validateTranscriptionAudio } from './audio';
import { recordTranscriptionDiagnostic, type TranscriptionDiagnostic } from './diagnostics';
import { TRANSCRIPTION_MESSAGES, TranscriptionRequestError, classifyTranscriptionError, type TranscriptionErrorInfo } from './errors';

export const TRANSCRIPTION_CANCELLED = 'Transcription cancelled';
export const TRANSCRIPTION_PROMPT = 'Use correct punctuation and return clean, readable text.';

export interface TranscriptionOptions {
  model?: string;
  language?: string; // the settings' label: "Auto-detect", "German", ...
  signal?: AbortSignal;
  audioDurationSeconds?: number | null;
  peakLevel?: number | null;
  byteSize?: number | null;
  onProgress?: (progress: TranscriptionProgress) => void;
}

export interface TranscriptionResult {
  text: string;
  duration: string; // "2.4s"
  requestId?: string;
  audioBytes: number;
  attempts: number;
}

// The limits, the wait before a retry and the clock; the defaults are the program's own.
export interface TranscriptionTuning {
  requestTimeoutMs: number;
  overallTimeoutMs: number;
  waitingReportMs: number;
  maxRetryAfterMs: number;
  retryJitterMs: () => number; // added to 500 ms when the service asked for no delay
  waitBeforeRetry: (ms: number, signal: AbortSignal) => Promise<void>;
  now: () => number;
}

export function waitBeforeRetry(ms: number, signal: AbortSignal): Promise<void> {
  return new Promise((resolve, reject) => {
    if (signal.aborted) {
      reject(abortError(TRANSCRIPTION_CANCELLED));
      return;
    }
    const onAbort = () => {
      clearTimeout(timer);
      reject(abortError(TRANSCRIPTION_CANCELLED));
    };
    const timer = setTimeout(() => {
      signal.removeEventListener('abort', onAbort);
      resolve();
    }, ms);
    signal.addEventListener('abort', onAbort, { once: true });
  });
}

const DEFAULT_TUNING: TranscriptionTuning = {
  requestTimeoutMs: TRANSCRIPTION_REQUEST_TIMEOUT_MS,
  overallTimeoutMs: TRANSCRIPTION_OVERALL_TIMEOUT_MS,
  waitingReportMs: TRANSCRIPTION_WAITING_REPORT_MS,
  maxRetryAfterMs: MAX_TRANSCRIPTION_RETRY_AFTER_MS,
  retryJitterMs: () => Math.floor(Math.random() * 500),
  waitBeforeRetry,
  now: Date.now,
};

const PROGRESS_MESSAGES = {
  preparing: 'Preparing audio',
  uploading: 'Uploading audio',
  waiting: 'Waiting for Groq',
  rateLimited: 'Rate limited · retrying',
  connectionIssue: 'Connection issue · retrying',
} as const;

// The code the service expects: the row's code for a known label, a label without a row
// lower-cased, nothing for "Auto-detect" or no language.
export function transcriptionLanguageCode(label: string | undefined): string | undefined {
  if (label === undefined || label === AUTO_DETECT_LANGUAGE) return undefined;
  return LANGUAGES.find((row) => row.label === label)?.code ?? label.toLowerCase();
}

interface TranscriptionAnswer {
  text?: unknown;
  x_groq?: { id?: unknown };
}

export async function transcribeAudio(
  base64Audio: string,
  mimeType: string,
  apiKey: string,
  options: TranscriptionOptions = {},
  tuning: Partial<TranscriptionTuning> = {},
): Promise<TranscriptionResult> {
  const { requestTimeoutMs, overallTimeoutMs, waitingReportMs, maxRetryAfterMs, retryJitterMs, now } = { ...DEFAULT_TUNING, ...tuning };
  const waitForRetry = tuning.waitBeforeRetry ?? waitBeforeRetry;
  const key = extractGroqKey(apiKey);
  if (key === '') throw new TranscriptionRequestError(TRANSCRIPTION_MESSAGES.missing_api_key, 'missing_api_key');
  const startedAt = now();
  const audioBytes = validateTranscriptionAudio(base64Audio, mimeType, {
    audioDurationSeconds: options.audioDurationSeconds,
    peakLevel: options.peakLevel,
    byteSize: options.byteSize,
  });

  const diagnose = (phase: TranscriptionDiagnostic['phase'], { attempt, ...outcome }: Partial<TranscriptionDiagnostic> = {}) => {
    const at = now();
    recordTranscriptionDiagnostic({
      timestamp: new Date(at).toISOString(),
      phase,
      elapsedMs: at - startedAt,
      ...(attempt !== undefined && { attempt }),
      audioBytes,
      audioDurationSeconds: options.audioDurationSeconds,
      ...outcome,
    });
  };
  const report = (phase: TranscriptionProgress['phase'], message: string, attempt?: number, retryInMs?: number) => {
    const progress: TranscriptionProgress = {
      phase,
      message,
      ...(attempt !== undefined && { attempt, maxAttempts: TRANSCRIPTION_MAX_ATTEMPTS }),
      ...(retryInMs !== undefined && { retryInMs }),
      startedAt,
      updatedAt: now(),
      audioBytes,
    };
    diagnose(phase, { attempt });
    options.onProgress?.(progress);
  };

  report('preparing', PROGRESS_MESSAGES.preparing);
  let upload: File;
  try {
    upload = new File([base64ToBlob(base64Audio, mimeType)], `audio.${audioFileExtension(mimeType)}`, { type: mimeType });
  } catch {
    throw new TranscriptionRequestError(TRANSCRIPTION_MESSAGES.damaged_audio, 'invalid_audio');
  }
  const client = createGroqClient(key, requestTimeoutMs);
  const language = transcriptionLanguageCode(options.language);
  // Appended to the form in this order.
  const body = {
    model: options.model || DEFAULT_TRANSCRIPTION_MODEL,
    file: upload,
    response_format: 'json' as const,
    prompt: TRANSCRIPTION_PROMPT,
    ...(language !== undefined && { language }),
  };

  const controller = new AbortController();
  const callerSignal = options.signal;
  const onCallerAbort = () => controller.abort();
  if (callerSignal?.aborted) controller.abort();
  else callerSignal?.addEventListener('abort', onCallerAbort, { once: true });
  let overallTimedOut = false;
  const overallTimer = setTimeout(() => {
    overallTimedOut = true;
    controller.abort();
  }, overallTimeoutMs);
  const overallTimeout = () => new TranscriptionRequestError(TRANSCRIPTION_MESSAGES.overall_timeout, 'overall_timeout');

  try {
    for (let attempt = 1; ; attempt += 1) {
      if (controller.signal.aborted) throw abortError(TRANSCRIPTION_CANCELLED);
      report('uploading', PROGRESS_MESSAGES.uploading, attempt);
      let failure: TranscriptionErrorInfo;
      let waitingTimer: ReturnType<typeof setTimeout> | undefined;
      try {
        waitingTimer = setTimeout(() => report('waiting', PROGRESS_MESSAGES.waiting, attempt), waitingReportMs);
        const { data, response } = await client.audio.transcriptions
          .create(body, { signal: controller.signal })
          .withResponse()
          .finally(() => clearTimeout(waitingTimer));
        const answer = data as unknown as string | TranscriptionAnswer;
        const raw = typeof answer === 'string' ? answer : answer?.text;
        const text = typeof raw === 'string' ? raw.trim() : '';
        if (text === '') throw new TranscriptionRequestError(TRANSCRIPTION_MESSAGES.no_speech, 'no_speech');
        const answerId = typeof answer === 'object' ? answer?.x_groq?.id : undefined;
        const requestId = response.headers.get('x-request-id') || (typeof answerId === 'string' && answerId !== '' ? answerId : undefined);
        diagnose('completed', { attempt, ...(requestId !== undefined && { requestId }) });
        return {
          text,
          duration: `${((now() - startedAt) / 1000).toFixed(1)}s`,
          ...(requestId !== undefined && { requestId }),
          audioBytes,
          attempts: attempt,
        };
      } catch (error) {
        clearTimeout(waitingTimer);
        if (callerSignal?.aborted) {
          diagnose('cancelled', { attempt });
          throw abortError(TRANSCRIPTION_CANCELLED);
        }
        if (overallTimedOut) throw overallTimeout();
        failure = classifyTranscriptionError(error, now());
      }
      const serverDelayTooLong = failure.retryAfterMs !== undefined && failure.retryAfterMs > maxRetryAfterMs;
      if (!failure.retryable || attempt >= TRANSCRIPTION_MAX_ATTEMPTS || serverDelayTooLong) {
        diagnose('failed', {
          attempt,
          ...(failure.status !== undefined && { status: failure.status }),
          errorCategory: failure.category,
        });
        throw new TranscriptionRequestError(failure.message, failure.category, failure.status);
      }
      const delay = failure.retryAfterMs ?? 500 + retryJitterMs();
      report('retrying', failure.category === 'rate_limited' ? PROGRESS_MESSAGES.rateLimited : PROGRESS_MESSAGES.connectionIssue, attempt, delay);
      try {
        await waitForRetry(delay, controller.signal);
      } catch (error) {
        if (callerSignal?.aborted) throw abortError(TRANSCRIPTION_CANCELLED);
        if (overallTimedOut) throw overallTimeout();
        throw error;
      }
    }
  } finally {
    clearTimeout(overallTimer);
    callerSignal?.removeEventListener('abort', onCallerAbort);
  }
}

// The onboarding page's key check: true when the service lists its models for this key.
export async function checkGroqApiKey(text: string, timeoutMs: number = GROQ_KEY_CHECK_TIMEOUT_MS): Promise<boolean> {
  const key = extractGroqKey(text);
  if (key === '') return false;
  try {
    await createGroqClient(key, timeoutMs).models.list();
    return true;
  } catch {
    return false;
  }
}
