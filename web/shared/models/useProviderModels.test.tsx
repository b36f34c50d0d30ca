// The pickers' hook rendered by React against the loopback providers; answers arrive when the
// servers release them.
import { createElement } from 'react';
import { flushSync } from 'react-dom';
import { createRoot, type Root } from 'react-dom/client';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { gate } from '../../test-servers/http.mjs';
import { MODELS_ROUTE as GROQ_MODELS_ROUTE, type GroqStub } from '../../test-servers/groq.mjs';
import { startLoopbackServices, type LoopbackServices } from '../testing/loopbackServices';
import { settle } from '../testing/fakeBridge';
import { GEMINI_CACHE_PREFIX, GROQ_CACHE_PREFIX, geminiFallbackCatalog, groqFallbackCatalog, modelCacheKey, useProviderModels } from './index';

type HookResult = ReturnType<typeof useProviderModels>;

const listOf = (...ids: string[]) => ({ json: { object: 'list', data: ids.map((id) => ({ id, created: 1 })) } });
const textModels = (result: HookResult) => result.groq.catalog.enhancementModels.map((option) => option.model);

let services: LoopbackServices;
let groq: GroqStub;
let root: Root | null = null;
let latest: HookResult;

function Probe({ groqKey, geminiKey }: { groqKey: string; geminiKey: string }) {
  latest = useProviderModels(groqKey, geminiKey);
  return null;
}

function render(groqKey: string, geminiKey = '') {
  root ??= createRoot(document.createElement('div'));
  flushSync(() => root!.render(createElement(Probe, { groqKey, geminiKey })));
}

beforeAll(async () => {
  services = await startLoopbackServices({ groq: { apiKey: ['gsk_test', 'gsk_other'] } });
  ({ groq } = services);
});

afterAll(() => services.close());

beforeEach(() => {
  localStorage.clear();
  groq.reset();
});

afterEach(() => {
  root?.unmount();
  root = null;
  vi.useRealTimers();
});

describe('useProviderModels', () => {
  it('starts from a cached catalog or the built-in lists', async () => {
    const cached = { ...geminiFallbackCatalog(), enhancementModels: [{ model: 'gemini-2.5-flash', label: 'Gemini 2.5 Flash', provider: 'gemini' }], fetchedAt: Date.now(), source: 'provider' };
    localStorage.setItem(modelCacheKey(GEMINI_CACHE_PREFIX, 'test-gemini-key'), JSON.stringify(cached));
    const held = gate();
    groq.answer(GROQ_MODELS_ROUTE, { ...listOf('qwen/qwen3-32b'), until: held.until });
    render('gsk_test', 'test-gemini-key');
    await vi.waitFor(() => expect(latest.groq.status).toBe('loading'));
    expect(latest.groq.catalog).toEqual(groqFallbackCatalog());
    expect(latest.gemini).toEqual({ catalog: { ...cached, source: 'cache' }, status: 'ready', error: '' });
    render('', '');
    await vi.waitFor(() => expect(latest.groq.status).toBe('missing-key'));
    expect(latest.gemini).toEqual({ catalog: geminiFallbackCatalog(), status: 'missing-key', error: '' });
    // The answer for the key given up on changes nothing.
    held.open();
    await vi.waitFor(() => expect(localStorage.length).toBe(2));
    await settle();
    expect(latest.groq).toEqual({ catalog: groqFallbackCatalog(), status: 'missing-key', error: '' });
  });

  it('drops an answer for the old key that arrives after the new one', async () => {
    const old = gate();
    groq.answer(GROQ_MODELS_ROUTE, { ...listOf('old/model'), until: old.until }, listOf('new/model'));
    render('gsk_test');
    await vi.waitFor(() => expect(groq.requests).toHaveLength(1));
    render('gsk_other');
    await vi.waitFor(() => expect(latest.groq.status).toBe('ready'));
    expect(textModels(latest)).toEqual(['new/model']);
    old.open();
    // The old answer is stored once it arrives; the hook sees it right after.
    await vi.waitFor(() => expect(localStorage.getItem(modelCacheKey(GROQ_CACHE_PREFIX, 'gsk_test'))).toContain('old/model'));
    await settle();
    expect(textModels(latest)).toEqual(['new/model']);
  });

  it('keeps the shown catalog when a refresh fails', async () => {
    groq.answer(GROQ_MODELS_ROUTE, listOf('kept/model'), { status: 500, json: { error: { message: 'Service unavailable' } } });
    render('gsk_test');
    await vi.waitFor(() => expect(latest.groq.status).toBe('ready'));
    latest.refreshGroq();
    await vi.waitFor(() => expect(latest.groq.status).toBe('error'));
    expect(latest.groq.error).toContain('Service unavailable');
    expect(textModels(latest)).toEqual(['kept/model']);
  });

  it('forces a refresh every 15 minutes until the key goes away', async () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
    groq.answer(GROQ_MODELS_ROUTE, listOf('first/model'), listOf('second/model'));
    render('gsk_test');
    await vi.waitFor(() => expect(latest.groq.status).toBe('ready'));
    vi.advanceTimersByTime(899_999);
    expect(groq.requests).toHaveLength(1);
    vi.advanceTimersByTime(1);
    await vi.waitFor(() => expect(textModels(latest)).toEqual(['second/model']));
    expect(groq.requests).toHaveLength(2);
    render('');
    await vi.waitFor(() => expect(latest.groq.status).toBe('missing-key'));
    vi.advanceTimersByTime(900_000 * 2);
    expect(groq.requests).toHaveLength(2);
  });
});
