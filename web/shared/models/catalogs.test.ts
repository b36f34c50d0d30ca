// Both catalogs against loopback stand-ins of the providers, with real fetch and jsdom's storage.
import { createServer, type AddressInfo } from 'node:net';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { MODELS_ROUTE as GEMINI_MODELS_ROUTE, startGeminiServer, type GeminiStub } from '../../test-servers/gemini.mjs';
import { gate } from '../../test-servers/http.mjs';
import { MODELS_ROUTE as GROQ_MODELS_ROUTE, type GroqStub } from '../../test-servers/groq.mjs';
import { SERVICE_ADDRESSES_GLOBAL } from '../services';
import { startLoopbackServices, type LoopbackServices } from '../testing/loopbackServices';
import {
  GEMINI_CACHE_PREFIX,
  GROQ_CACHE_PREFIX,
  fetchGeminiCatalog,
  fetchGroqCatalog,
  geminiFallbackCatalog,
  groqFallbackCatalog,
  modelCacheKey,
  prettyModelLabel,
  withSavedSelection,
  type ModelCatalog,
} from './index';

const GROQ_MODELS = [
  { id: 'openai/gpt-oss-120b', owned_by: 'OpenAI', created: 1_754_000_000, context_window: 131072, active: true },
  { id: 'llama-3.3-70b-versatile', owned_by: ' Meta ', created: 1_733_000_000, context_window: 131072 },
  { id: 'mixtral-8x7b-32768', created: 1_733_000_000 },
  { id: 'tiny-4k', owned_by: '', created: 1_700_000_000, context_window: 4095 },
  { id: 'whisper-large-v3', owned_by: 'OpenAI', created: 1_693_000_000 },
  { id: 'whisper-tts-preview', created: 1_760_000_000 },
  { id: 'playai-tts', created: 1_740_000_000 },
  { id: 'meta-llama/llama-guard-4-12b', created: 1_745_000_000 },
  { id: 'retired-model', active: false },
  { owned_by: 'nobody' },
];

const geminiModel = (id: string, extra: Record<string, unknown> = {}) => ({
  name: `models/${id}`,
  displayName: '',
  supportedGenerationMethods: ['generateContent', 'countTokens'],
  outputTokenLimit: 8192,
  ...extra,
});

const GEMINI_MODELS = [
  geminiModel('gemini-2.0-flash', { displayName: ' Gemini 2.0 Flash ' }),
  geminiModel('gemini-2.5-flash-preview-05-20'),
  geminiModel('gemini-embedding-001'),
  geminiModel('gemini-2.5-flash', { description: 'Fast and versatile.' }),
  geminiModel('gemma-3-27b-it'),
  geminiModel('gemini-2.0-flash-exp'),
  geminiModel('gemini-2.5-pro', { supportedGenerationMethods: ['countTokens'] }),
  geminiModel('gemini-2.5-flash', { displayName: 'duplicate' }),
  geminiModel('gemini-live-2.5-flash'),
  geminiModel('gemini-pro', { outputTokenLimit: 0 }),
  geminiModel('gemini-3.1-flash-lite', { supportedGenerationMethods: ['GENERATECONTENT'] }),
];

let services: LoopbackServices;
let groq: GroqStub;
let gemini: GeminiStub;

beforeAll(async () => {
  services = await startLoopbackServices({
    groq: { models: GROQ_MODELS, apiKey: ['gsk_test', 'gsk_other'] },
    gemini: { models: GEMINI_MODELS, pageSize: 4 },
  });
  ({ groq, gemini } = services);
});

afterAll(() => services.close());

beforeEach(() => {
  localStorage.clear();
  for (const server of [groq, gemini]) {
    server.reset();
  }
});

afterEach(() => {
  vi.useRealTimers();
});

const ids = (catalog: ModelCatalog, list: 'enhancementModels' | 'transcriptionModels' = 'enhancementModels') => catalog[list].map((option) => option.model);

describe('cache key', () => {
  it.each([
    [GROQ_CACHE_PREFIX, 'gsk_test', 'quillo:provider-models:groq:v1:dzxtr5'],
    [GROQ_CACHE_PREFIX, '  gsk_test  ', 'quillo:provider-models:groq:v1:dzxtr5'],
    [GROQ_CACHE_PREFIX, 'k\u{1F600}y', 'quillo:provider-models:groq:v1:2izq3o'],
    [GEMINI_CACHE_PREFIX, 'gsk_test', 'quillo:provider-models:gemini:v1:dzxtr5'],
  ])('%s with %j', (prefix, key, expected) => {
    expect(modelCacheKey(prefix, key)).toBe(expected);
  });
});

describe('labels', () => {
  it.each([
    ['openai/gpt-oss-120b', 'GPT OSS 120B'],
    ['whisper-large-v3', 'Whisper Large V3'],
    ['gemini-3.1-flash-lite', 'Gemini 3.1 Flash Lite'],
    ['meta-llama/llama-4_maverick--17b', 'Llama 4 Maverick 17B'],
    ['deepseek-r1-distill-llm-70b', 'Deepseek R1 Distill LLM 70B'],
  ])('%s reads %s', (model, label) => {
    expect(prettyModelLabel(model)).toBe(label);
  });

  it('keeps a saved choice the list lacks, once', () => {
    const options = groqFallbackCatalog().enhancementModels;
    expect(withSavedSelection(options, 'qwen/qwen3-32b', 'groq').at(-1)).toEqual({ model: 'qwen/qwen3-32b', label: 'Qwen3 32B · saved selection', provider: 'groq' });
    expect(withSavedSelection(options, 'openai/gpt-oss-20b', 'groq')).toEqual(options);
    expect(withSavedSelection(options, null, 'groq')).toEqual(options);
  });
});

describe('Groq catalog', () => {
  it('keeps text and speech models, labelled and newest first', async () => {
    const catalog = await fetchGroqCatalog(' gsk_test ');
    expect(catalog.source).toBe('provider');
    expect(ids(catalog)).toEqual(['openai/gpt-oss-120b', 'llama-3.3-70b-versatile', 'mixtral-8x7b-32768']);
    expect(catalog.enhancementModels.slice(0, 2).map((option) => option.label)).toEqual(['GPT OSS 120B · OpenAI', 'Llama 3.3 70B Versatile · Meta']);
    expect(ids(catalog, 'transcriptionModels')).toEqual(['whisper-tts-preview', 'whisper-large-v3']);
    expect(catalog.transcriptionModels[1]).toEqual({ model: 'whisper-large-v3', label: 'Whisper Large V3 · OpenAI', provider: 'groq', createdAt: 1_693_000_000 });
    const [call] = groq.requests;
    expect(call.headers.authorization).toBe('Bearer gsk_test');
    expect(JSON.parse(localStorage.getItem(modelCacheKey(GROQ_CACHE_PREFIX, 'gsk_test'))!)).toEqual(catalog);
  });

  it('gives the built-in lists for a blank key without a request', async () => {
    await expect(fetchGroqCatalog('  ')).resolves.toEqual(groqFallbackCatalog());
    expect(groqFallbackCatalog().transcriptionModels.map((option) => option.label)).toEqual(['Whisper Large v3 Turbo', 'Whisper Large v3']);
    expect(groq.requests).toHaveLength(0);
  });

  it('fails when nothing fits', async () => {
    groq.answer(GROQ_MODELS_ROUTE, { json: { object: 'list', data: [{ id: 'playai-tts' }, { id: 'nomic-embed' }] } });
    await expect(fetchGroqCatalog('gsk_test')).rejects.toThrow('Groq returned no compatible models for this API key.');
  });

  it("passes on the provider's refusal as its own message, not its body", async () => {
    await expect(fetchGroqCatalog('gsk_unknown')).rejects.toThrow(/^Invalid API Key$/);
  });

  it.each([
    [900_000, 'cache'],
    [900_001, 'provider'],
  ])('uses a cache entry %i ms old as %s', async (age, source) => {
    const now = Date.UTC(2026, 0, 5);
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(now);
    const cached: ModelCatalog = { ...groqFallbackCatalog(), fetchedAt: now - age, source: 'provider' };
    localStorage.setItem(modelCacheKey(GROQ_CACHE_PREFIX, 'gsk_test'), JSON.stringify(cached));
    const catalog = await fetchGroqCatalog('gsk_test');
    expect(catalog.source).toBe(source);
    expect(groq.requests).toHaveLength(source === 'cache' ? 0 : 1);
  });

  it.each([
    ['not JSON', '{'],
    ['null', 'null'],
    ['lists missing', JSON.stringify({ fetchedAt: Date.now() })],
    ['a list entry without a model', JSON.stringify({ enhancementModels: [{ label: 'x' }], transcriptionModels: [], fetchedAt: Date.now() })],
    ['fetchedAt a text', JSON.stringify({ enhancementModels: [], transcriptionModels: [], fetchedAt: String(Date.now()) })],
  ])('takes a cache entry that is %s for none', async (_case, stored) => {
    localStorage.setItem(modelCacheKey(GROQ_CACHE_PREFIX, 'gsk_test'), stored);
    await expect(fetchGroqCatalog('gsk_test')).resolves.toMatchObject({ source: 'provider' });
  });

  it('fetches again when forced', async () => {
    await fetchGroqCatalog('gsk_test');
    await expect(fetchGroqCatalog('gsk_test')).resolves.toMatchObject({ source: 'cache' });
    await expect(fetchGroqCatalog('gsk_test', { force: true })).resolves.toMatchObject({ source: 'provider' });
    expect(groq.requests).toHaveLength(2);
  });

  it('shares one request between calls without a signal; a call with one is its own', async () => {
    const held = gate();
    groq.answer(GROQ_MODELS_ROUTE, { until: held.until, json: { data: GROQ_MODELS } });
    const first = fetchGroqCatalog('gsk_test');
    const second = fetchGroqCatalog(' gsk_test', { force: true });
    const own = fetchGroqCatalog('gsk_test', { force: true, signal: new AbortController().signal });
    await vi.waitFor(() => expect(groq.requests).toHaveLength(2));
    held.open();
    const [a, b, c] = await Promise.all([first, second, own]);
    expect(a).toBe(b);
    expect(c).not.toBe(a);
    expect(groq.requests).toHaveLength(2);
  });

  it("keeps a newer key's shared request when an older one settles", async () => {
    const olderHeld = gate();
    const newerHeld = gate();
    groq.answer(GROQ_MODELS_ROUTE, { until: olderHeld.until, json: { data: GROQ_MODELS } }, { until: newerHeld.until, json: { data: GROQ_MODELS } });
    const older = fetchGroqCatalog('gsk_test');
    await vi.waitFor(() => expect(groq.requests).toHaveLength(1));
    const newer = fetchGroqCatalog('gsk_other');
    await vi.waitFor(() => expect(groq.requests).toHaveLength(2));
    olderHeld.open();
    await older;
    const again = fetchGroqCatalog('gsk_other');
    newerHeld.open();
    expect(await again).toBe(await newer);
    expect(groq.requests).toHaveLength(2);
  });
});

describe('Gemini catalog', () => {
  it('walks every page and keeps the text models, newest version first', async () => {
    const catalog = await fetchGeminiCatalog('test-gemini-key');
    expect(gemini.requests.map((call) => call.query)).toEqual([
      { pageSize: '1000' },
      { pageSize: '1000', pageToken: 'page-4' },
      { pageSize: '1000', pageToken: 'page-8' },
    ]);
    for (const call of gemini.requests) expect(call.headers['x-goog-api-key']).toBe('test-gemini-key');
    expect(ids(catalog)).toEqual(['gemini-3.1-flash-lite', 'gemini-2.5-flash', 'gemini-2.5-flash-preview-05-20', 'gemini-2.0-flash', 'gemini-2.0-flash-exp']);
    expect(catalog.enhancementModels[1]).toEqual({ model: 'gemini-2.5-flash', label: 'Gemini 2.5 Flash', provider: 'gemini', description: 'Fast and versatile.' });
    expect(catalog.enhancementModels[3].label).toBe('Gemini 2.0 Flash');
    expect(catalog.transcriptionModels).toEqual([]);
  });

  it('gives the built-in list for a blank key without a request', async () => {
    await expect(fetchGeminiCatalog('')).resolves.toEqual(geminiFallbackCatalog());
    expect(gemini.requests).toHaveLength(0);
  });

  it.each([
    ['with a message', { status: 403, json: { error: { code: 403, message: 'Generative Language API has not been used in this project.' } } }, 'Generative Language API has not been used in this project.'],
    ['without one', { status: 502, text: '<html>Bad gateway</html>', headers: { 'Content-Type': 'text/html' } }, 'Gemini model discovery failed (502).'],
  ])('fails on a page refused %s', async (_case, reply, message) => {
    gemini.answer(GEMINI_MODELS_ROUTE, { json: { models: GEMINI_MODELS.slice(0, 2), nextPageToken: 'page-2' } }, reply);
    await expect(fetchGeminiCatalog('test-gemini-key')).rejects.toThrow(message);
    expect(gemini.requests).toHaveLength(2);
  });

  it('fails when no model generates text', async () => {
    gemini.answer(GEMINI_MODELS_ROUTE, { json: { models: [geminiModel('gemini-embedding-001'), geminiModel('imagen-4')] } });
    await expect(fetchGeminiCatalog('test-gemini-key')).rejects.toThrow('Gemini returned no models that support text generation.');
  });

  it('ends endless paging by the one limit of the whole walk', async () => {
    const endless = await startGeminiServer({ endlessPages: true });
    (globalThis as Record<string, unknown>)[SERVICE_ADDRESSES_GLOBAL] = { gemini: endless.url };
    try {
      vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
      const pending = fetchGeminiCatalog('test-gemini-key');
      pending.catch(() => {});
      await vi.waitFor(() => expect(endless.requests.length).toBeGreaterThan(3));
      vi.advanceTimersByTime(10_000);
      await expect(pending).rejects.toThrow('Gemini model discovery timed out. Try refreshing again.');
    } finally {
      (globalThis as Record<string, unknown>)[SERVICE_ADDRESSES_GLOBAL] = { groq: groq.url, gemini: gemini.url };
      await endless.close();
    }
  });

  it('passes on the caller abort as an abort', async () => {
    gemini.answer(GEMINI_MODELS_ROUTE, { json: { models: [], nextPageToken: 'page-4' } }, { stall: 'headers' });
    const controller = new AbortController();
    const pending = fetchGeminiCatalog('test-gemini-key', { signal: controller.signal });
    await vi.waitFor(() => expect(gemini.requests).toHaveLength(2));
    controller.abort();
    await expect(pending).rejects.toMatchObject({ name: 'AbortError' });
  });
});

describe('a provider that cannot be reached', () => {
  // An address on which nothing listens: a port that was just given back.
  async function closedAddress(): Promise<string> {
    const server = createServer();
    await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
    const { port } = server.address() as AddressInfo;
    await new Promise((resolve) => server.close(resolve));
    return `http://127.0.0.1:${port}`;
  }

  it.each([
    ['groq', () => fetchGroqCatalog('gsk_test', { force: true }), 'Groq'],
    ['gemini', () => fetchGeminiCatalog('test-gemini-key', { force: true }), 'Gemini'],
  ] as const)('%s: which service could not be reached, and at which address', async (service, fetchCatalog, name) => {
    const address = await closedAddress();
    (globalThis as Record<string, unknown>)[SERVICE_ADDRESSES_GLOBAL] = { groq: groq.url, gemini: gemini.url, [service]: address };
    try {
      await expect(fetchCatalog()).rejects.toThrow(new Error(`Could not connect to ${name} at ${address} (refused or unreachable).`));
    } finally {
      (globalThis as Record<string, unknown>)[SERVICE_ADDRESSES_GLOBAL] = { groq: groq.url, gemini: gemini.url };
    }
  });
});
