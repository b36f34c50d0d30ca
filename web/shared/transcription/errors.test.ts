import { APIConnectionError, APIConnectionTimeoutError, APIError, APIUserAbortError } from 'groq-sdk';
import { describe, expect, it } from 'vitest';
import { abortError } from '../recording/abort';
import { TranscriptionRequestError, classifyTranscriptionError, parseRetryAfterMs, summarizeTranscriptionError } from './errors';

const statusError = (status: number, headers: Record<string, string> = {}) =>
  APIError.generate(status, { error: { message: 'from the service' } }, undefined, new Headers(headers));

const unavailable = 'The transcription service is temporarily unavailable. Try again shortly.';

describe('classifyTranscriptionError by status', () => {
  it.each([
    [400, 'invalid_audio', false, 'Groq could not read this audio. Record it again and retry.'],
    [422, 'invalid_audio', false, 'Groq could not read this audio. Record it again and retry.'],
    [401, 'invalid_api_key', false, 'Your Groq API key is invalid. Update it in Settings and try again.'],
    [403, 'permission_denied', false, 'This Groq API key cannot transcribe audio. Check its permissions.'],
    [404, 'model_unavailable', false, 'The selected transcription model is unavailable. Choose another model in Settings.'],
    [413, 'audio_too_large', false, 'The recording is too large to transcribe. Record a shorter clip and try again.'],
    [429, 'rate_limited', true, "Groq's transcription limit was reached."],
    [408, 'temporary_request_error', true, unavailable],
    [409, 'temporary_request_error', true, unavailable],
    [500, 'service_unavailable', true, unavailable],
    [503, 'service_unavailable', true, unavailable],
    [599, 'service_unavailable', true, unavailable],
    [415, 'network_error', true, 'Unable to reach Groq. Check your internet connection and try again.'],
    [302, 'network_error', true, 'Unable to reach Groq. Check your internet connection and try again.'],
  ])('%d is %s', (status, category, retryable, message) => {
    expect(classifyTranscriptionError(statusError(status))).toEqual({ category, message, retryable, status });
  });

  it('reads the status of any error that carries one', () => {
    expect(classifyTranscriptionError({ status: 401, message: 'Unauthorized' })).toMatchObject({ category: 'invalid_api_key', status: 401 });
  });

  it.each([
    ['retry-after 2', { 'retry-after': '2' }, 2000, "Groq's transcription limit was reached. Try again in 2s."],
    ['retry-after-ms 1200', { 'retry-after-ms': '1200' }, 1200, "Groq's transcription limit was reached. Try again in 2s."],
    ['retry-after-ms 1', { 'retry-after-ms': '1' }, 1, "Groq's transcription limit was reached. Try again in 1s."],
    ['retry-after 0', { 'retry-after': '0' }, 0, "Groq's transcription limit was reached."],
    ['no delay', {}, undefined, "Groq's transcription limit was reached."],
  ])('429 with %s', (_case, headers, retryAfterMs, message) => {
    const info = classifyTranscriptionError(statusError(429, headers));
    expect(info.message).toBe(message);
    expect(info.retryAfterMs).toBe(retryAfterMs);
    expect('retryAfterMs' in info).toBe(retryAfterMs !== undefined);
  });

  it('gives a delay to no other category', () => {
    expect(classifyTranscriptionError(statusError(503, { 'retry-after': '2' }))).not.toHaveProperty('retryAfterMs');
  });
});

describe('classifyTranscriptionError without a status', () => {
  it.each([
    ['the library time-out (its name is "Error")', new APIConnectionTimeoutError(), 'timeout'],
    ['an error named as the time-out', Object.assign(new Error('x'), { name: 'APIConnectionTimeoutError' }), 'timeout'],
    ['a message saying it timed out', new Error('Request Timed Out after 18s'), 'timeout'],
    ['a connection failure', new APIConnectionError({ message: 'Connection error.' }), 'network_error'],
    ['a native rejection text', 'sending on a closed channel', 'network_error'],
    ['nothing at all', undefined, 'network_error'],
  ])('%s', (_case, error, category) => {
    const info = classifyTranscriptionError(error);
    expect(info).toMatchObject({ category, retryable: true });
    expect(info).not.toHaveProperty('status');
  });

  it('passes a TranscriptionRequestError through, never retried', () => {
    const error = new TranscriptionRequestError('No speech was detected. Check your microphone and record again.', 'no_speech');
    expect(classifyTranscriptionError(error)).toEqual({ category: 'no_speech', message: error.message, retryable: false });
    expect(error.name).toBe('TranscriptionRequestError');
  });
});

describe('summarizeTranscriptionError', () => {
  it.each([
    ['an abort', abortError('Transcription cancelled'), { category: 'cancelled', retryable: false }],
    ['the library abort (its name is "Error")', new APIUserAbortError(), { category: 'cancelled', retryable: false }],
    ['a rate limit', statusError(429), { category: 'rate_limited', retryable: true }],
    ['a bad key', statusError(401), { category: 'invalid_api_key', retryable: false }],
  ])('%s', (_case, error, summary) => {
    expect(summarizeTranscriptionError(error)).toEqual(summary);
  });
});

describe('parseRetryAfterMs', () => {
  const now = Date.parse('2026-03-01T12:00:00Z');
  it.each([
    ['milliseconds', { 'retry-after-ms': '1500' }, 1500],
    ['milliseconds before seconds', { 'retry-after-ms': '250', 'retry-after': '9' }, 250],
    ['seconds', { 'retry-after': '2' }, 2000],
    ['fractional seconds', { 'retry-after': '1.5' }, 1500],
    ['negative seconds', { 'retry-after': '-3' }, 0],
    ['negative milliseconds', { 'retry-after-ms': '-3' }, 0],
    ['a date in the future', { 'retry-after': 'Sun, 01 Mar 2026 12:00:07 GMT' }, 7000],
    ['a date in the past', { 'retry-after': 'Sun, 01 Mar 2026 11:59:00 GMT' }, 0],
    ['garbage', { 'retry-after': 'soon' }, undefined],
    ['an empty header', { 'retry-after': '' }, undefined],
    ['an empty milliseconds header beside seconds', { 'retry-after-ms': ' ', 'retry-after': '3' }, 3000],
    ['no header', {}, undefined],
  ])('%s', (_case, headers, expected) => {
    expect(parseRetryAfterMs(statusError(429, headers), now)).toBe(expected);
  });

  it('reads plain header records and errors without headers', () => {
    expect(parseRetryAfterMs({ headers: { 'retry-after': '4' } }, now)).toBe(4000);
    expect(parseRetryAfterMs(new Error('no headers'), now)).toBeUndefined();
    expect(parseRetryAfterMs('text', now)).toBeUndefined();
  });
});
