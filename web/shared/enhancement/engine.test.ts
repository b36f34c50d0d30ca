// The engine against loopback stand-ins of both services, with real fetch; the command path
// through the fake bridge.
import { APIUserAbortError } from 'groq-sdk';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { answerWith, GENERATE_ROUTE, type GeminiStub } from '../../test-servers/gemini.mjs';
import { CHAT_COMPLETIONS_ROUTE, chatCompletion, type GroqStub } from '../../test-servers/groq.mjs';
import { installFakeBridge, removeFakeBridge, type FakeBridge } from '../testing/fakeBridge';
import { startLoopbackServices, type LoopbackServices } from '../testing/loopbackServices';
import goldens from './testdata/system-instructions.json';
import { checkGeminiApiKey, enhanceText } from './index';

const COMMAND_REQUEST = readFileSync(join(import.meta.dirname, '../../../tests/cloud/data/gemini_enhancement_request.json'), 'utf8');
const POLISH_INSTRUCTION = goldens.cases[0].instruction;
const DICTATION = 'um so the office is closed friday';
const TRANSCRIPT_MESSAGE = JSON.parse(COMMAND_REQUEST).request.userText as string;
const KEYS = { groqApiKey: 'gsk_test', geminiApiKey: 'test-gemini-key' };

let services: LoopbackServices;
let groq: GroqStub;
let gemini: GeminiStub;
let bridge: FakeBridge | null = null;

beforeAll(async () => {
  services = await startLoopbackServices();
  ({ groq, gemini } = services);
});

afterAll(() => services.close());

beforeEach(() => {
  groq.reset();
  gemini.reset();
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  removeFakeBridge();
  bridge = null;
});

const sentRequests = () => groq.requests.length + gemini.requests.length + (bridge?.invoked.length ?? 0);

// The command bridge of the program, answering gemini_generate_content with `answer`.
function programBridge(answer: (args: Record<string, unknown>) => unknown): FakeBridge {
  bridge = installFakeBridge();
  bridge.commands.gemini_generate_content = answer;
  return bridge;
}

describe('enhanceText before any request', () => {
  it.each(['groq', 'gemini'])('returns "" for blank text on %s', async (provider) => {
    programBridge(() => ({ text: 'x' }));
    await expect(enhanceText(' \n\t ', KEYS, { provider })).resolves.toBe('');
    expect(sentRequests()).toBe(0);
  });

  it.each(['groq', 'gemini'])('fails a blank custom prompt first on %s, keys or not', async (provider) => {
    await expect(enhanceText('hello', {}, { provider, mode: 'custom', customPrompt: '   ' })).rejects.toThrow('Custom enhancement prompt is empty.');
    expect(sentRequests()).toBe(0);
  });

  it.each([
    ['groq', {}, 'Groq API key is missing. Add it in Settings first.'],
    ['groq', '   ', 'Groq API key is missing. Add it in Settings first.'],
    ['gemini', { groqApiKey: 'gsk_test' }, 'Gemini API key is missing. Add it in Settings first.'],
    ['gemini', { geminiApiKey: ' \t' }, 'Gemini API key is missing. Add it in Settings first.'],
  ])('refuses a missing key on %s (%j)', async (provider, keys, message) => {
    await expect(enhanceText('hello', keys, { provider })).rejects.toThrow(message);
    expect(sentRequests()).toBe(0);
  });
});

describe('enhanceText through the chat provider', () => {
  it('sends the instruction and the fenced transcript and cleans the answer', async () => {
    groq.answer(CHAT_COMPLETIONS_ROUTE, { json: chatCompletion('<final>The office is closed Friday.</final>') });
    await expect(enhanceText(`  ${DICTATION}  `, 'export GROQ_API_KEY="gsk_test"')).resolves.toBe('The office is closed Friday.');
    const [call] = groq.requests;
    expect(call.headers.authorization).toBe('Bearer gsk_test');
    expect(call.json).toEqual({
      model: 'openai/gpt-oss-120b',
      temperature: 0.1,
      messages: [
        { role: 'system', content: POLISH_INSTRUCTION },
        { role: 'user', content: TRANSCRIPT_MESSAGE },
      ],
    });
  });

  it.each([
    ['an absent answer', null],
    ['an answer that cleans to nothing', 'Actually, nothing to change.'],
  ])('gives back the trimmed input for %s', async (_case, content) => {
    groq.answer(CHAT_COMPLETIONS_ROUTE, { json: chatCompletion(content) });
    await expect(enhanceText(`  ${DICTATION} `, KEYS, { model: 'openai/gpt-oss-20b' })).resolves.toBe(DICTATION);
    expect((groq.requests[0].json as { model: string }).model).toBe('openai/gpt-oss-20b');
  });

  it("passes on the service's refusal as its own message, without the key or the body", async () => {
    const failure = enhanceText(DICTATION, 'gsk_wrong');
    await expect(failure).rejects.toThrow(/^Invalid API Key$/);
    await expect(failure).rejects.not.toThrow('gsk_wrong');
  });

  it('stops at the caller abort', async () => {
    groq.answer(CHAT_COMPLETIONS_ROUTE, { stall: 'headers' });
    const controller = new AbortController();
    const pending = enhanceText(DICTATION, KEYS, { signal: controller.signal });
    await vi.waitFor(() => expect(groq.requests).toHaveLength(1));
    controller.abort();
    await expect(pending).rejects.toBeInstanceOf(APIUserAbortError);
  });
});

// The clean-up cuts commentary such as a "Note:" line, but never a line the user dictated.
describe('enhanceText cleans the answer against the dictated text', () => {
  const dictated = 'Pack the slides.\nNote: the office is closed Friday.';
  const answered = 'Pack the slides.\nNote: the office is closed Friday.\nNote: I changed nothing.';
  const kept = 'Pack the slides.\nNote: the office is closed Friday.';

  it.each([
    ['the chat provider', 'groq', () => groq.answer(CHAT_COMPLETIONS_ROUTE, { json: chatCompletion(answered) })],
    ['the Generative Language command', 'gemini', () => void programBridge(() => ({ text: answered }))],
    ['the Generative Language service', 'gemini', () => gemini.answer(GENERATE_ROUTE, answerWith(answered))],
  ])('through %s, a dictated Note: line stays and the added one goes', async (_case, provider, answerWithIt) => {
    answerWithIt();
    await expect(enhanceText(dictated, KEYS, { provider })).resolves.toBe(kept);
  });
});

describe('enhanceText through the Generative Language command', () => {
  it('sends the recorded request and cleans the answer', async () => {
    programBridge(() => ({ text: '<final>The office is closed Friday.</final>' }));
    await expect(enhanceText(DICTATION, KEYS, { provider: 'gemini' })).resolves.toBe('The office is closed Friday.');
    expect(bridge!.invoked.map((call) => call.command)).toEqual(['gemini_generate_content']);
    expect(JSON.stringify(bridge!.invoked[0].args)).toBe(JSON.stringify(JSON.parse(COMMAND_REQUEST)));
    expect(gemini.requests).toHaveLength(0);
  });

  it('fails on an answer that cleans to nothing', async () => {
    programBridge(() => ({ text: 'Note: nothing to change.' }));
    await expect(enhanceText(DICTATION, KEYS, { provider: 'gemini' })).rejects.toThrow('Gemini returned an empty enhancement response.');
  });

  it("passes on the command's own failure without a direct request", async () => {
    programBridge(() => {
      throw 'API key not valid. Please pass a valid API key. (400 Bad Request)';
    });
    await expect(enhanceText(DICTATION, KEYS, { provider: 'gemini' })).rejects.toThrow('API key not valid. Please pass a valid API key. (400 Bad Request)');
    expect(gemini.requests).toHaveLength(0);
  });

  it.each([
    ['no bridge at all', () => removeFakeBridge()],
    ['a bridge without the command', () => void installFakeBridge()],
  ])('goes direct with %s', async (_case, setUp) => {
    setUp();
    gemini.answer(GENERATE_ROUTE, answerWith('```\n<final>The office is closed Friday.</final>\n```'));
    await expect(enhanceText(DICTATION, KEYS, { provider: 'gemini', model: 'tuned/gemini x' })).resolves.toBe('The office is closed Friday.');
    const [call] = gemini.requests;
    expect(call.model).toBe('tuned/gemini x');
    expect(call.query).toEqual({});
    expect(call.headers['x-goog-api-key']).toBe('test-gemini-key');
    expect(JSON.stringify(call.json)).toBe(
      JSON.stringify({
        systemInstruction: { parts: [{ text: POLISH_INSTRUCTION }] },
        contents: [{ role: 'user', parts: [{ text: TRANSCRIPT_MESSAGE }] }],
        generationConfig: { temperature: 0.1 },
      }),
    );
  });
});

describe('enhanceText straight to the Generative Language service', () => {
  it.each([
    ['a 400 with a message', { status: 400, json: { error: { code: 400, message: 'Model not found for tuned use.' } } }, 'Model not found for tuned use.'],
    ['a 503 without one', { status: 503, json: {} }, 'Gemini rejected the request (503).'],
    ['a 502 page of HTML', { status: 502, text: '<html>Bad gateway</html>', headers: { 'Content-Type': 'text/html' } }, 'Gemini rejected the request (502).'],
    ['a 200 without text', { status: 200, json: { candidates: [] } }, 'Gemini returned an empty enhancement response.'],
  ])('fails on %s', async (_case, reply, message) => {
    gemini.answer(GENERATE_ROUTE, reply);
    await expect(enhanceText(DICTATION, KEYS, { provider: 'gemini' })).rejects.toThrow(message);
  });

  it('reads the first candidate only', async () => {
    gemini.answer(GENERATE_ROUTE, {
      json: { candidates: [{ content: { parts: [{ text: 'First ' }, { inlineData: {} }, { text: 'part.' }] } }, { content: { parts: [{ text: 'Second.' }] } }] },
    });
    await expect(enhanceText(DICTATION, KEYS, { provider: 'gemini' })).resolves.toBe('First part.');
  });

  // The limit is the page's own timer; the request itself runs over a real socket.
  it.each([
    ['headers', false],
    ['body', true],
  ])('ends a request stalled before its %s by the time limit, as a failure that keeps the raw text', async (stall, waitForHeaders) => {
    gemini.answer(GENERATE_ROUTE, { stall: stall as 'headers' | 'body' });
    let headersArrived = false;
    const realFetch = globalThis.fetch;
    vi.spyOn(globalThis, 'fetch').mockImplementation(async (...args) => {
      const response = await realFetch(...args);
      headersArrived = true;
      return response;
    });
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    const pending = enhanceText(DICTATION, KEYS, { provider: 'gemini' });
    pending.catch(() => {});
    await vi.waitFor(() => expect(waitForHeaders ? headersArrived : gemini.requests.length === 1).toBe(true));
    vi.advanceTimersByTime(10_000);
    const failure = await pending.catch((error: Error) => error);
    expect(failure).toMatchObject({ message: 'Gemini enhancement timed out or was cancelled.' });
    expect((failure as Error).name).not.toBe('AbortError');
  });

  it('ends at the caller abort with an abort error', async () => {
    gemini.answer(GENERATE_ROUTE, { stall: 'body' });
    const controller = new AbortController();
    const pending = enhanceText(DICTATION, KEYS, { provider: 'gemini', signal: controller.signal });
    await vi.waitFor(() => expect(gemini.requests).toHaveLength(1));
    controller.abort();
    await expect(pending).rejects.toMatchObject({ name: 'AbortError', message: 'Gemini enhancement timed out or was cancelled.' });
  });
});

describe('checkGeminiApiKey', () => {
  it('answers a blank key at once', async () => {
    programBridge(() => ({ text: 'ok' }));
    await expect(checkGeminiApiKey('   ')).resolves.toEqual({ ok: false, message: 'Gemini API key is empty or invalid.' });
    expect(sentRequests()).toBe(0);
  });

  it.each([
    ['a non-blank answer', 'Sure: OK', { ok: true }],
    ['a blank answer', '  ', { ok: false, message: 'Gemini returned an empty validation response.' }],
  ])('judges the command for %s', async (_case, text, result) => {
    programBridge(() => ({ text }));
    await expect(checkGeminiApiKey(' test-gemini-key ', 'gemini-2.5-flash')).resolves.toEqual(result);
    expect(bridge!.invoked[0].args).toEqual({
      request: { apiKey: 'test-gemini-key', model: 'gemini-2.5-flash', userText: 'Reply with exactly: ok', temperature: 0, maxOutputTokens: 8 },
    });
  });

  it('reports a command failure instead of failing', async () => {
    programBridge(() => {
      throw 'Gemini request failed: Could not connect to server';
    });
    await expect(checkGeminiApiKey('test-gemini-key')).resolves.toEqual({ ok: false, message: 'Gemini request failed: Could not connect to server' });
  });

  it.each([
    ['a 2xx answer', answerWith('ok'), { ok: true }],
    ['a 2xx answer without text', { json: {} }, { ok: false, message: 'Gemini returned an empty validation response.' }],
    ['a refused key', null, { ok: false, message: 'API key not valid. Please pass a valid API key.' }],
    ['a 500 without a message', { status: 500, json: {} }, { ok: false, message: 'Gemini rejected the request (500).' }],
  ])('goes direct and judges %s', async (_case, reply, result) => {
    if (reply) gemini.answer(GENERATE_ROUTE, reply);
    await expect(checkGeminiApiKey(reply ? 'test-gemini-key' : 'wrong-key')).resolves.toEqual(result);
    const [call] = gemini.requests;
    expect(call.model).toBe('gemini-3.1-flash-lite');
    expect(call.query).toEqual({});
    expect(call.json).toEqual({ contents: [{ role: 'user', parts: [{ text: 'Reply with exactly: ok' }] }], generationConfig: { temperature: 0, maxOutputTokens: 8 } });
  });

  it('reports the time limit of a stalled body', async () => {
    gemini.answer(GENERATE_ROUTE, { stall: 'body' });
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    const pending = checkGeminiApiKey('test-gemini-key');
    await vi.waitFor(() => expect(gemini.requests).toHaveLength(1));
    vi.advanceTimersByTime(10_000);
    const result = await pending;
    expect(result.ok).toBe(false);
    expect(result.message).toMatch(/time/i);
  });
});
