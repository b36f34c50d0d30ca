// @vitest-environment node
// The transcription client against the loopback speech-service stub. Node's own fetch and
// FormData carry the multipart upload, as the webview's do.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { MODELS_ROUTE, TRANSCRIPTIONS_ROUTE, startGroqServer, type GroqStub, type GroqStubRequest } from '../../test-servers/groq.mjs';
import type { TranscriptionProgress } from '../recording/types';
import { SERVICE_ADDRESSES_GLOBAL } from '../services';
import { wavBase64, wavBytes } from '../testing/audioFixtures';
import { transcriptionDiagnostics, recordTranscriptionDiagnostic } from './diagnostics';
import { TranscriptionRequestError } from './errors';
import { checkGroqApiKey, transcribeAudio, type TranscriptionOptions, type TranscriptionTuning } from './transcribe';

const KEY = 'gsk_wireTestKey0123456789';
const AUDIO = wavBase64(1600);
const globals = globalThis as Record<string, unknown>;

let groq: GroqStub;
let retryWaits: number[];

beforeAll(async () => {
  groq = await startGroqServer();
});
afterAll(() => groq.close());
beforeEach(() => {
  globals[SERVICE_ADDRESSES_GLOBAL] = { groq: groq.url };
  groq.reset();
  transcriptionDiagnostics.length = 0;
  retryWaits = [];
});
afterEach(() => {
  delete globals[SERVICE_ADDRESSES_GLOBAL];
});

// The retry wait recorded and skipped, unless a test needs the real one.
const instantRetries: Partial<TranscriptionTuning> = {
  retryJitterMs: () => 0,
  waitBeforeRetry: async (ms) => {
    retryWaits.push(ms);
  },
};

function transcribe(options: TranscriptionOptions = {}, tuning: Partial<TranscriptionTuning> = instantRetries, mimeType = 'audio/wav') {
  return transcribeAudio(AUDIO, mimeType, KEY, options, tuning);
}

async function failure(promise: Promise<unknown>): Promise<{ name: string; message: string; category?: string; status?: number }> {
  try {
    await promise;
  } catch (error) {
    const { name, message, category, status } = error as TranscriptionRequestError;
    return { name, message, ...(category && { category }), ...(status !== undefined && { status }) };
  }
  throw new Error('expected a failure');
}

function fieldsOf(request: GroqStubRequest) {
  return (request.fields ?? []).map((field) => [field.name, field.value ?? field.filename]);
}

describe('the request on the wire', () => {
  it('sends the fields in order with the key as a bearer token', async () => {
    groq.answer(TRANSCRIPTIONS_ROUTE, { json: { text: '  Hello there.  ' }, requestId: 'req_header' });
    const result = await transcribe({ language: 'German', byteSize: 3244, audioDurationSeconds: 0.1, peakLevel: 0.25 });
    expect(result).toMatchObject({ text: 'Hello there.', requestId: 'req_header', audioBytes: 3244, attempts: 1 });
    expect(result.duration).toMatch(/^\d+\.\ds$/);
    const [request] = groq.requests;
    expect(request.route).toBe(TRANSCRIPTIONS_ROUTE);
    expect(request.headers.authorization).toBe(`Bearer ${KEY}`);
    expect(fieldsOf(request)).toEqual([
      ['model', 'whisper-large-v3-turbo'],
      ['file', 'audio.wav'],
      ['response_format', 'json'],
      ['prompt', 'Use correct punctuation and return clean, readable text.'],
      ['language', 'de'],
    ]);
    const file = request.fields?.find((field) => field.name === 'file');
    expect(file?.contentType).toBe('audio/wav');
    expect(new Uint8Array(file?.bytes ?? [])).toEqual(wavBytes(1600));
  });

  it.each([
    ['Auto-detect sends no language', { language: 'Auto-detect' }, undefined],
    ['no language sends none', {}, undefined],
    ['a label without a row is lower-cased', { language: 'Klingon' }, 'klingon'],
    ['Portuguese', { language: 'Portuguese' }, 'pt'],
  ])('%s', async (_case, options, language) => {
    await transcribe(options);
    const fields = Object.fromEntries(fieldsOf(groq.requests[0]));
    expect(fields.language).toBe(language);
    expect('language' in fields).toBe(language !== undefined);
  });

  it('uploads a type with parameters under audio.wav, the type unchanged, with the model asked for', async () => {
    await transcribe({ model: 'whisper-large-v3' }, instantRetries, 'audio/wav;codecs=1');
    const fields = groq.requests[0].fields!;
    expect(fields[0]).toEqual({ name: 'model', value: 'whisper-large-v3' });
    expect(fields[1]).toMatchObject({ filename: 'audio.wav', contentType: 'audio/wav;codecs=1' });
  });

  it.each([
    ['the x-request-id header first', { json: { text: 'a', x_groq: { id: 'req_body' } }, requestId: 'req_header' }, 'req_header'],
    ['else the answer x_groq.id', { json: { text: 'a', x_groq: { id: 'req_body' } } }, 'req_body'],
    ['else none', { json: { text: 'a' } }, undefined],
  ])('request id: %s', async (_case, answer, requestId) => {
    groq.answer(TRANSCRIPTIONS_ROUTE, answer);
    const result = await transcribe();
    expect(result.requestId).toBe(requestId);
    expect('requestId' in result).toBe(requestId !== undefined);
    expect(transcriptionDiagnostics.at(-1)).toMatchObject({ phase: 'completed', attempt: 1, ...(requestId && { requestId }) });
  });

  it('takes a plain-text answer as the transcript', async () => {
    groq.answer(TRANSCRIPTIONS_ROUTE, { text: 'Plain words.\n' });
    await expect(transcribe()).resolves.toMatchObject({ text: 'Plain words.' });
  });

  it('takes the key out of pasted text and refuses a blank one before any request', async () => {
    await transcribeAudio(AUDIO, 'audio/wav', `GROQ_API_KEY="${KEY}"`, {}, instantRetries);
    expect(groq.requests[0].headers.authorization).toBe(`Bearer ${KEY}`);
    expect(await failure(transcribeAudio(AUDIO, 'audio/wav', '  ', {}))).toMatchObject({
      category: 'missing_api_key',
      message: 'Groq API key is missing. Add it in Settings first.',
    });
    expect(groq.requests).toHaveLength(1);
  });

  it('refuses damaged Base64 before any request', async () => {
    const error = await failure(transcribeAudio('!!!!'.repeat(40), 'audio/wav', KEY, {}));
    expect(error).toMatchObject({ category: 'invalid_audio', message: 'The saved audio is damaged or incomplete. Record it again and retry.' });
    expect(groq.requests).toHaveLength(0);
  });
});

describe('attempts', () => {
  it('retries a 429 asking for 2 s after that delay', async () => {
    groq.answer(TRANSCRIPTIONS_ROUTE, { status: 429, headers: { 'retry-after': '2' }, json: { error: { message: 'slow down' } } });
    const progress: TranscriptionProgress[] = [];
    const result = await transcribe({ onProgress: (step) => progress.push(step) });
    expect(result.attempts).toBe(2);
    expect(retryWaits).toEqual([2000]);
    const retrying = progress.find((step) => step.phase === 'retrying');
    expect(retrying).toMatchObject({ message: 'Rate limited · retrying', attempt: 1, maxAttempts: 2, retryInMs: 2000 });
    expect(groq.requests).toHaveLength(2);
  });

  it('fails at once when a 429 asks for 10 s', async () => {
    groq.answer(TRANSCRIPTIONS_ROUTE, { status: 429, headers: { 'retry-after': '10' }, json: { error: { message: 'slow down' } } });
    expect(await failure(transcribe())).toEqual({
      name: 'TranscriptionRequestError',
      category: 'rate_limited',
      status: 429,
      message: "Groq's transcription limit was reached. Try again in 10s.",
    });
    expect(groq.requests).toHaveLength(1);
    expect(retryWaits).toEqual([]);
    expect(transcriptionDiagnostics.at(-1)).toMatchObject({ phase: 'failed', attempt: 1, status: 429, errorCategory: 'rate_limited' });
  });

  it('reports a 503 on both attempts as service_unavailable after one retrying report', async () => {
    groq.answer(TRANSCRIPTIONS_ROUTE, { status: 503, json: { error: { message: 'down' } } }, { status: 503, json: { error: { message: 'down' } } });
    const progress: TranscriptionProgress[] = [];
    expect(await failure(transcribe({ onProgress: (step) => progress.push(step) }))).toMatchObject({ category: 'service_unavailable', status: 503 });
    expect(progress.map((step) => step.phase)).toEqual(['preparing', 'uploading', 'retrying', 'uploading']);
    expect(progress[2]).toMatchObject({ message: 'Connection issue · retrying', retryInMs: 500 });
    expect(retryWaits).toEqual([500]);
  });

  it('does not retry a blank transcript', async () => {
    groq.answer(TRANSCRIPTIONS_ROUTE, { json: { text: '   ' } });
    expect(await failure(transcribe())).toMatchObject({
      category: 'no_speech',
      message: 'No speech was detected. Check your microphone and record again.',
    });
    expect(groq.requests).toHaveLength(1);
    expect(transcriptionDiagnostics.at(-1)).toMatchObject({ phase: 'failed', errorCategory: 'no_speech' });
  });

  it('retries a request that hit its time limit', async () => {
    groq.answer(TRANSCRIPTIONS_ROUTE, { delayMs: 3000, json: { text: 'too late' } }, { json: { text: 'in time' } });
    const progress: TranscriptionProgress[] = [];
    const result = await transcribe({ onProgress: (step) => progress.push(step) }, { ...instantRetries, requestTimeoutMs: 500 });
    expect(result).toMatchObject({ text: 'in time', attempts: 2 });
    expect(progress.find((step) => step.phase === 'retrying')?.message).toBe('Connection issue · retrying');
  });

  it('fails with overall_timeout when the overall limit fires during the retry wait', async () => {
    groq.answer(TRANSCRIPTIONS_ROUTE, { status: 429, headers: { 'retry-after-ms': '4000' }, json: { error: { message: 'slow down' } } });
    const progress: string[] = [];
    const started = Date.now();
    const error = await failure(transcribe({ onProgress: (step) => progress.push(step.phase) }, { retryJitterMs: () => 0, overallTimeoutMs: 700 }));
    expect(error).toMatchObject({ category: 'overall_timeout', message: 'Transcription took too long. Check your connection and try again.' });
    expect(progress).toEqual(['preparing', 'uploading', 'retrying']);
    expect(Date.now() - started).toBeLessThan(4000);
    expect(groq.requests).toHaveLength(1);
  });

  it('ends as a cancellation when the caller aborts during an attempt', async () => {
    groq.answer(TRANSCRIPTIONS_ROUTE, { delayMs: 5000, json: { text: 'never' } });
    const controller = new AbortController();
    const pending = transcribe({ signal: controller.signal });
    await groq.waitForRequests(1);
    controller.abort();
    expect(await failure(pending)).toEqual({ name: 'AbortError', message: 'Transcription cancelled' });
    expect(transcriptionDiagnostics.at(-1)).toMatchObject({ phase: 'cancelled', attempt: 1 });
  });

  it('ends as a cancellation without an attempt when the signal was aborted before', async () => {
    const controller = new AbortController();
    controller.abort();
    expect(await failure(transcribe({ signal: controller.signal }))).toEqual({ name: 'AbortError', message: 'Transcription cancelled' });
    expect(groq.requests).toHaveLength(0);
    expect(transcriptionDiagnostics.map((entry) => entry.phase)).toEqual(['preparing']);
  });

  it('ends as a cancellation when the caller aborts during the retry wait', async () => {
    groq.answer(TRANSCRIPTIONS_ROUTE, { status: 500, json: { error: { message: 'down' } } });
    const controller = new AbortController();
    const pending = transcribe(
      { signal: controller.signal, onProgress: (step) => step.phase === 'retrying' && setTimeout(() => controller.abort(), 0) },
      { retryJitterMs: () => 400 },
    );
    expect(await failure(pending)).toEqual({ name: 'AbortError', message: 'Transcription cancelled' });
    expect(groq.requests).toHaveLength(1);
  });

  it('reports preparing, uploading and, 700 ms after the upload, waiting, in key order', async () => {
    groq.answer(TRANSCRIPTIONS_ROUTE, { delayMs: 1000, json: { text: 'slow answer' } });
    const progress: TranscriptionProgress[] = [];
    await transcribe({ onProgress: (step) => progress.push(step) }, {});
    expect(progress.map((step) => step.phase)).toEqual(['preparing', 'uploading', 'waiting']);
    expect(Object.keys(progress[0])).toEqual(['phase', 'message', 'startedAt', 'updatedAt', 'audioBytes']);
    expect(Object.keys(progress[2])).toEqual(['phase', 'message', 'attempt', 'maxAttempts', 'startedAt', 'updatedAt', 'audioBytes']);
    expect(progress.map((step) => step.message)).toEqual(['Preparing audio', 'Uploading audio', 'Waiting for Groq']);
    expect(progress[2].updatedAt - progress[1].updatedAt).toBeGreaterThanOrEqual(699);
    expect(new Set(progress.map((step) => step.startedAt)).size).toBe(1);
  });

  it('reports no waiting for a prompt answer and releases the caller signal listener on every exit', async () => {
    const controller = new AbortController();
    const add = vi.spyOn(controller.signal, 'addEventListener');
    const remove = vi.spyOn(controller.signal, 'removeEventListener');
    const progress: string[] = [];
    await transcribe({ signal: controller.signal, onProgress: (step) => progress.push(step.phase) });
    groq.answer(TRANSCRIPTIONS_ROUTE, { status: 401, json: { error: { message: 'bad key' } } });
    await failure(transcribe({ signal: controller.signal }));
    expect(progress).toEqual(['preparing', 'uploading']);
    expect(add).toHaveBeenCalledTimes(2);
    expect(remove).toHaveBeenCalledTimes(2);
    expect(remove.mock.calls.map((call) => call[1])).toEqual(add.mock.calls.map((call) => call[1]));
  });

  it('keeps the key out of every message, diagnostic and console line', async () => {
    const consoleLines: unknown[][] = [];
    for (const method of ['log', 'info', 'warn', 'error', 'debug'] as const) {
      vi.spyOn(console, method).mockImplementation((...args) => void consoleLines.push(args));
    }
    try {
      const echoed = { error: { message: `Invalid API Key: ${KEY}` } };
      groq.answer(TRANSCRIPTIONS_ROUTE, { status: 401, json: echoed });
      const messages = [(await failure(transcribe())).message];
      groq.answer(TRANSCRIPTIONS_ROUTE, { status: 500, json: echoed }, { status: 500, json: echoed });
      messages.push((await failure(transcribe())).message);
      groq.answer(TRANSCRIPTIONS_ROUTE, { delayMs: 2000, json: echoed }, { delayMs: 2000, json: echoed });
      messages.push((await failure(transcribe({}, { ...instantRetries, requestTimeoutMs: 300 }))).message);
      expect(messages).toEqual([
        'Your Groq API key is invalid. Update it in Settings and try again.',
        'The transcription service is temporarily unavailable. Try again shortly.',
        'Transcription timed out. Check your connection and try again.',
      ]);
      const seen = JSON.stringify([messages, transcriptionDiagnostics, consoleLines.map((line) => line.map(String))]);
      expect(seen).not.toContain(KEY);
      expect(seen).not.toContain('wireTestKey');
    } finally {
      vi.restoreAllMocks();
    }
  });
});

describe('diagnostics', () => {
  it('keeps the newest 100 entries', () => {
    for (let index = 0; index < 101; index += 1) {
      recordTranscriptionDiagnostic({ timestamp: new Date(index).toISOString(), phase: 'uploading', elapsedMs: index, audioBytes: 64 });
    }
    expect(transcriptionDiagnostics).toHaveLength(100);
    expect(transcriptionDiagnostics[0].elapsedMs).toBe(1);
    expect(transcriptionDiagnostics.at(-1)?.elapsedMs).toBe(100);
  });
});

describe('checkGroqApiKey', () => {
  it('is true when the service lists its models for the key', async () => {
    await expect(checkGroqApiKey(`my key: ${KEY}`)).resolves.toBe(true);
    const keyChecks = groq.requests.filter((request) => request.route === MODELS_ROUTE);
    expect(keyChecks.map((request) => request.headers.authorization)).toEqual([`Bearer ${KEY}`]);
  });

  it('is false for a refused key, a blank text and a service that is not there', async () => {
    groq.answer(MODELS_ROUTE, { status: 401, json: { error: { message: 'Invalid API Key' } } });
    await expect(checkGroqApiKey(KEY)).resolves.toBe(false);
    await expect(checkGroqApiKey('   ')).resolves.toBe(false);
    expect(groq.requests.filter((request) => request.route === MODELS_ROUTE)).toHaveLength(1);
    const gone = await startGroqServer();
    await gone.close();
    globals[SERVICE_ADDRESSES_GLOBAL] = { groq: gone.url };
    await expect(checkGroqApiKey(KEY)).resolves.toBe(false);
  });
});
