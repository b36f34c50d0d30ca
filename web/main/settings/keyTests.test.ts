// The key editors' steps against the loopback providers: real catalog requests, the key only in
// the request's headers, the store written only after a test that passed.
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { MODELS_ROUTE as GEMINI_MODELS_ROUTE, GENERATE_ROUTE, answerWith } from '../../test-servers/gemini.mjs';
import { gate } from '../../test-servers/http.mjs';
import { MODELS_ROUTE as GROQ_MODELS_ROUTE } from '../../test-servers/groq.mjs';
import { checkGeminiApiKey } from '../../shared/enhancement';
import { fetchGeminiCatalog, fetchGroqCatalog } from '../../shared/models';
import { startLoopbackServices, type LoopbackServices } from '../../shared/testing/loopbackServices';
import { KEY_TEXTS, messageWithoutKey, pastedKey, testAndSaveGeminiKey, testAndSaveGroqKey, type KeyEditorState } from './keyTests';

const GROQ_KEY = 'gsk_test';
const GEMINI_KEY = 'AIzaGeminiKey123456';
const geminiModel = (id: string) => ({ name: `models/${id}`, supportedGenerationMethods: ['generateContent'] });
const groqList = (...ids: string[]) => ({ json: { object: 'list', data: ids.map((id, index) => ({ id, created: 100 - index })) } });

let services: LoopbackServices;

beforeAll(async () => {
  services = await startLoopbackServices({
    gemini: { apiKey: GEMINI_KEY, pageSize: 2, models: [geminiModel('gemini-2.5-flash'), geminiModel('gemini-2.0-flash'), geminiModel('gemini-3.5-flash')] },
  });
});
afterAll(() => services.close());
afterEach(() => {
  services.groq.reset();
  services.gemini.reset();
  localStorage.clear();
  vi.useRealTimers();
});

// The editor's state as the reports leave it.
function editor(text: string) {
  const state: KeyEditorState = { text, status: 'idle', message: '' };
  const reports: Partial<KeyEditorState>[] = [];
  return { state, reports, report: (patch: Partial<KeyEditorState>) => (reports.push(patch), Object.assign(state, patch)) };
}

describe('pasting a key', () => {
  it.each([
    ['groq', 'my key: gsk_Abc-123_x and more', { text: 'gsk_Abc-123_x', status: 'idle', message: '' }],
    ['groq', '  not a key at all \n', { text: 'not a key at all', status: 'idle', message: '' }],
    ['gemini', '  AIzaKey \t', { text: 'AIzaKey', status: 'idle', message: '' }],
    ['groq', '', null],
    ['gemini', '   ', null],
  ] as const)('%s from %j', async (provider, clipboard, expected) => {
    expect(await pastedKey(provider, async () => clipboard)).toEqual(expected);
  });

  it('says so when the clipboard refuses, and keeps the field text', async () => {
    const patch = await pastedKey('groq', () => Promise.reject(new DOMException('denied', 'NotAllowedError')));
    expect(patch).toEqual({ status: 'invalid', message: KEY_TEXTS.clipboardBlocked });
  });
});

describe('Groq Test & Save', () => {
  const saved: [string, string][] = [];
  const deps = (model = 'whisper-large-v3-turbo') => ({ fetchGroqCatalog, currentSpeechModel: () => model, save: (key: string, m: string) => saved.push([key, m]) });
  afterEach(() => {
    saved.length = 0;
  });

  it('puts the extracted key back, forces a fetch and saves key and speech model', async () => {
    services.groq.answer(GROQ_MODELS_ROUTE, groqList('openai/gpt-oss-120b', 'whisper-large-v3', 'llama-3.3-70b'));
    const { state, reports, report } = editor(`paste: ${GROQ_KEY} end`);
    await testAndSaveGroqKey(state.text, deps(), report);
    expect(reports[0]).toEqual({ text: GROQ_KEY, status: 'testing', message: KEY_TEXTS.groqTesting });
    expect(state).toEqual({ text: GROQ_KEY, status: 'valid', message: 'Groq key verified. Found 2 text and 1 speech models.' });
    // The stored speech model is not listed, so the first listed one is taken.
    expect(saved).toEqual([[GROQ_KEY, 'whisper-large-v3']]);
    expect(services.groq.requests.map((request) => request.headers.authorization)).toEqual([`Bearer ${GROQ_KEY}`]);
  });

  it('bypasses a cached catalog', async () => {
    await fetchGroqCatalog(GROQ_KEY);
    const { state, report } = editor(GROQ_KEY);
    await testAndSaveGroqKey(state.text, deps(), report);
    expect(services.groq.requests).toHaveLength(2);
  });

  it('keeps the speech model when the catalog has none and still saves the key', async () => {
    services.groq.answer(GROQ_MODELS_ROUTE, groqList('openai/gpt-oss-120b'));
    const { state, report } = editor(GROQ_KEY);
    await testAndSaveGroqKey(state.text, deps('whisper-custom'), report);
    expect(state.message).toBe('Groq key verified. Found 1 text and 0 speech models.');
    expect(saved).toEqual([[GROQ_KEY, 'whisper-custom']]);
  });

  it('shows the provider refusal and saves nothing', async () => {
    const { state, report } = editor('gsk_wrong_key_123');
    await testAndSaveGroqKey(state.text, deps(), report);
    expect(state.status).toBe('invalid');
    expect(state.message).toContain('Invalid API Key');
    expect(state.message).not.toContain('gsk_wrong_key_123');
    expect(saved).toEqual([]);
  });

  it('gives up after the list limit when the provider never answers', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    services.groq.answer(GROQ_MODELS_ROUTE, { stall: 'headers' });
    const { state, report } = editor(GROQ_KEY);
    const test = testAndSaveGroqKey(state.text, deps(), report);
    await services.groq.waitForRequests(1);
    await vi.advanceTimersByTimeAsync(10_000);
    await test;
    expect(state.status).toBe('invalid');
    expect(state.message).not.toBe('');
    expect(saved).toEqual([]);
  });

  it('uses the default text for a failure without one', async () => {
    const { state, report } = editor(GROQ_KEY);
    await testAndSaveGroqKey(state.text, { ...deps(), fetchGroqCatalog: () => Promise.reject(new Error('')) }, report);
    expect(state.message).toBe(KEY_TEXTS.groqRejected);
  });

  it('still reports and saves when the field was edited meanwhile', async () => {
    const release = gate();
    services.groq.answer(GROQ_MODELS_ROUTE, { ...groqList('whisper-large-v3-turbo'), until: release.until });
    const { state, report } = editor(GROQ_KEY);
    const test = testAndSaveGroqKey(state.text, deps(), report);
    await services.groq.waitForRequests(1);
    Object.assign(state, { text: 'gsk_typed_meanwhile', status: 'idle', message: '' });
    release.open();
    await test;
    expect(state).toEqual({ text: 'gsk_typed_meanwhile', status: 'valid', message: 'Groq key verified. Found 0 text and 1 speech models.' });
    expect(saved).toEqual([[GROQ_KEY, 'whisper-large-v3-turbo']]);
  });
});

describe('Gemini Test & Save', () => {
  const saved: [string, string][] = [];
  const deps = (model: string) => ({ fetchGeminiCatalog, checkGeminiApiKey, currentModel: () => model, save: (key: string, m: string) => saved.push([key, m]) });
  afterEach(() => {
    saved.length = 0;
  });

  it('reads every page, tests the first model when the stored one is not listed, and saves both', async () => {
    const { state, reports, report } = editor(`  ${GEMINI_KEY} `);
    await testAndSaveGeminiKey(state.text, deps('gemini-1.0-pro'), report);
    expect(reports.map((patch) => patch.message)).toEqual([
      KEY_TEXTS.geminiFetching,
      'Testing Gemini with gemini-3.5-flash...',
      'Gemini key verified. Found 3 text models.',
    ]);
    expect(saved).toEqual([[GEMINI_KEY, 'gemini-3.5-flash']]);
    const routes = services.gemini.requests.map((request) => request.route);
    expect(routes).toEqual([GEMINI_MODELS_ROUTE, GEMINI_MODELS_ROUTE, GENERATE_ROUTE]);
    expect(services.gemini.requests.every((request) => request.headers['x-goog-api-key'] === GEMINI_KEY)).toBe(true);
    expect(services.gemini.requests[2].model).toBe('gemini-3.5-flash');
  });

  it('keeps a stored model the catalog lists', async () => {
    const { state, report } = editor(GEMINI_KEY);
    await testAndSaveGeminiKey(state.text, deps('gemini-2.0-flash'), report);
    expect(saved).toEqual([[GEMINI_KEY, 'gemini-2.0-flash']]);
  });

  it.each([
    ['an empty reply', answerWith(''), 'Gemini returned an empty validation response.'],
    ['a refused model', { status: 404, json: { error: { code: 404, message: 'models/x is not found.' } } }, 'models/x is not found.'],
  ])('fails on %s and saves nothing', async (_name, answer, message) => {
    services.gemini.answer(GENERATE_ROUTE, answer);
    const { state, report } = editor(GEMINI_KEY);
    await testAndSaveGeminiKey(state.text, deps('gemini-2.5-flash'), report);
    expect(state).toMatchObject({ status: 'invalid', message });
    expect(saved).toEqual([]);
  });

  it('uses the default text for a check that fails without a message', async () => {
    const { state, report } = editor(GEMINI_KEY);
    await testAndSaveGeminiKey(state.text, { ...deps('gemini-2.5-flash'), checkGeminiApiKey: async () => ({ ok: false }) }, report);
    expect(state.message).toBe(KEY_TEXTS.geminiRejectedModel);
  });

  it('fails on a catalog error without testing', async () => {
    const { state, report } = editor('AIzaWrong');
    await testAndSaveGeminiKey(state.text, deps('gemini-2.5-flash'), report);
    expect(state).toMatchObject({ status: 'invalid', message: 'API key not valid. Please pass a valid API key.' });
    expect(services.gemini.requests.map((request) => request.route)).toEqual([GEMINI_MODELS_ROUTE]);
    expect(saved).toEqual([]);
  });
});

describe('messages never carry the key', () => {
  it.each([
    ['Key gsk_secret_1 is wrong', 'gsk_secret_1', 'Key •••• is wrong'],
    ['nothing to hide', 'gsk_secret_1', 'nothing to hide'],
    ['blank key', '  ', 'blank key'],
  ])('%s', (message, key, shown) => {
    expect(messageWithoutKey(message, key)).toBe(shown);
  });
});
