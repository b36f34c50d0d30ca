// The two providers' model lists, reduced to the models that suit enhancement and transcription,
// cached per key for a quarter of an hour. A blank key gets the built-in lists without a request.
import { linkAbortWithTimeout } from '../enhancement/abort';
import { geminiErrorMessage } from '../enhancement/gemini';
import { readableServiceError } from '../services/failures';
import { createGroqClient } from '../services/groqClient';
import { serviceAddress } from '../services';
import {
  DEFAULT_GEMINI_TEXT_MODELS,
  DEFAULT_GROQ_SPEECH_MODELS,
  DEFAULT_GROQ_TEXT_MODELS,
  GEMINI_MODEL_LIST_TIMEOUT_MS,
  GROQ_MODEL_LIST_TIMEOUT_MS,
  type TextModelRow,
} from '../settings/constants';
import { GEMINI_CACHE_PREFIX, GROQ_CACHE_PREFIX, readCachedCatalog, writeCachedCatalog } from './cache';
import { prettyModelLabel } from './labels';
import type { CatalogFetchOptions, ModelCatalog, ModelOption, ModelProvider } from './types';

const rows = (list: readonly TextModelRow[], provider: ModelProvider): ModelOption[] => list.map((row) => ({ ...row, provider }));

export function groqFallbackCatalog(): ModelCatalog {
  return {
    enhancementModels: rows(DEFAULT_GROQ_TEXT_MODELS, 'groq'),
    transcriptionModels: rows(DEFAULT_GROQ_SPEECH_MODELS, 'groq'),
    fetchedAt: 0,
    source: 'fallback',
  };
}

export function geminiFallbackCatalog(): ModelCatalog {
  return { enhancementModels: rows(DEFAULT_GEMINI_TEXT_MODELS, 'gemini'), transcriptionModels: [], fetchedAt: 0, source: 'fallback' };
}

type Fetcher = (key: string, signal?: AbortSignal) => Promise<ModelCatalog>;

// Cache, then one shared request per key for calls without a signal; a call with a signal is
// its own. A settled request leaves the slot only if the slot still holds it.
function cachedFetcher(prefix: string, fallback: () => ModelCatalog, fetchFromProvider: Fetcher) {
  let pending: { key: string; result: Promise<ModelCatalog> } | null = null;
  const fetchAndStore = async (key: string, signal?: AbortSignal) => {
    const catalog = await fetchFromProvider(key, signal);
    writeCachedCatalog(prefix, key, catalog);
    return catalog;
  };
  return async (apiKey: string, options: CatalogFetchOptions = {}): Promise<ModelCatalog> => {
    const key = (apiKey ?? '').trim();
    if (!key) return fallback();
    if (!options.force) {
      const cached = readCachedCatalog(prefix, key);
      if (cached) return cached;
    }
    if (options.signal) return fetchAndStore(key, options.signal);
    if (pending?.key === key) return pending.result;
    const slot = { key, result: fetchAndStore(key) };
    pending = slot;
    const release = () => {
      if (pending === slot) pending = null;
    };
    slot.result.then(release, release);
    return slot.result;
  };
}

const byLabel = (a: ModelOption, b: ModelOption) => a.label.localeCompare(b.label);

// ---- Groq ---------------------------------------------------------------------------------

interface GroqModelEntry {
  id?: unknown;
  active?: unknown;
  context_window?: unknown;
  owned_by?: unknown;
  created?: unknown;
}

const GROQ_NON_TEXT = /guard|safeguard|orpheus|speech|tts|embed|rerank/i;
const MIN_CONTEXT_WINDOW = 4096;

function groqOption(entry: GroqModelEntry & { id: string }): ModelOption {
  const owner = typeof entry.owned_by === 'string' ? entry.owned_by.trim() : '';
  const option: ModelOption = { model: entry.id, label: owner ? `${prettyModelLabel(entry.id)} · ${owner}` : prettyModelLabel(entry.id), provider: 'groq' };
  if (typeof entry.created === 'number') option.createdAt = entry.created;
  return option;
}

const newestFirst = (a: ModelOption, b: ModelOption) => (b.createdAt ?? 0) - (a.createdAt ?? 0) || byLabel(a, b);

export function groqCatalogFromList(entries: readonly GroqModelEntry[], now = Date.now()): ModelCatalog {
  const usable = entries.filter((entry): entry is GroqModelEntry & { id: string } => typeof entry?.id === 'string' && entry.id !== '' && entry.active !== false);
  const speech = usable.filter((entry) => /whisper/i.test(entry.id));
  const text = usable.filter(
    (entry) =>
      !/whisper/i.test(entry.id) &&
      !GROQ_NON_TEXT.test(entry.id) &&
      (entry.context_window === undefined || entry.context_window === null || (typeof entry.context_window === 'number' && entry.context_window >= MIN_CONTEXT_WINDOW)),
  );
  const catalog: ModelCatalog = {
    enhancementModels: text.map(groqOption).sort(newestFirst),
    transcriptionModels: speech.map(groqOption).sort(newestFirst),
    fetchedAt: now,
    source: 'provider',
  };
  if (catalog.enhancementModels.length === 0 && catalog.transcriptionModels.length === 0) {
    throw new Error('Groq returned no compatible models for this API key.');
  }
  return catalog;
}

async function fetchGroqModels(key: string, signal?: AbortSignal): Promise<ModelCatalog> {
  let entries: GroqModelEntry[];
  try {
    entries = ((await createGroqClient(key, GROQ_MODEL_LIST_TIMEOUT_MS).models.list({ signal })).data ?? []) as GroqModelEntry[];
  } catch (error) {
    throw readableServiceError(error, 'groq');
  }
  return groqCatalogFromList(entries);
}

export const fetchGroqCatalog = cachedFetcher(GROQ_CACHE_PREFIX, groqFallbackCatalog, fetchGroqModels);

// ---- Gemini -------------------------------------------------------------------------------

interface GeminiModelEntry {
  name?: unknown;
  displayName?: unknown;
  description?: unknown;
  supportedGenerationMethods?: unknown;
  outputTokenLimit?: unknown;
}

const GEMINI_NON_TEXT = /embedding|imagen|veo|tts|live|robotics|computer-use/i;
const GEMINI_LIST_TIMED_OUT = 'Gemini model discovery timed out. Try refreshing again.';

function geminiOption(entry: GeminiModelEntry): ModelOption | null {
  const model = typeof entry.name === 'string' ? entry.name.replace(/^models\//, '') : '';
  const methods = Array.isArray(entry.supportedGenerationMethods) ? entry.supportedGenerationMethods : [];
  if (!/^gemini-/i.test(model) || GEMINI_NON_TEXT.test(model)) return null;
  if (!methods.some((method) => typeof method === 'string' && method.toLowerCase() === 'generatecontent')) return null;
  if (typeof entry.outputTokenLimit === 'number' && entry.outputTokenLimit <= 0) return null;
  const displayName = typeof entry.displayName === 'string' ? entry.displayName.trim() : '';
  const option: ModelOption = { model, label: displayName || prettyModelLabel(model), provider: 'gemini' };
  if (typeof entry.description === 'string') option.description = entry.description;
  return option;
}

function geminiVersion(model: string): [number, number] {
  const match = /gemini-(\d+)(?:\.(\d+))?/i.exec(model);
  return match ? [Number(match[1]), Number(match[2] ?? 0)] : [0, 0];
}

const isPreview = (model: string) => /preview|experimental|\bexp\b/i.test(model);

function geminiOrder(a: ModelOption, b: ModelOption): number {
  const [majorA, minorA] = geminiVersion(a.model);
  const [majorB, minorB] = geminiVersion(b.model);
  return majorB - majorA || minorB - minorA || Number(isPreview(a.model)) - Number(isPreview(b.model)) || byLabel(a, b);
}

export function geminiCatalogFromList(entries: readonly GeminiModelEntry[], now = Date.now()): ModelCatalog {
  const seen = new Set<string>();
  const models: ModelOption[] = [];
  for (const entry of entries) {
    const option = entry ? geminiOption(entry) : null;
    if (!option || seen.has(option.model)) continue;
    seen.add(option.model);
    models.push(option);
  }
  if (models.length === 0) throw new Error('Gemini returned no models that support text generation.');
  return { enhancementModels: models.sort(geminiOrder), transcriptionModels: [], fetchedAt: now, source: 'provider' };
}

// Every page of the list under one limit for the whole walk; the limit's end and the caller's
// cancel are told apart.
async function fetchGeminiModels(key: string, signal?: AbortSignal): Promise<ModelCatalog> {
  const linked = linkAbortWithTimeout(signal, GEMINI_MODEL_LIST_TIMEOUT_MS);
  const entries: GeminiModelEntry[] = [];
  try {
    let pageToken = '';
    do {
      const query = new URLSearchParams({ pageSize: '1000' });
      if (pageToken) query.set('pageToken', pageToken);
      const response = await fetch(`${serviceAddress('gemini')}/v1beta/models?${query}`, {
        headers: { 'x-goog-api-key': key },
        signal: linked.signal,
      });
      const text = await response.text();
      let page: { models?: unknown; nextPageToken?: unknown } | null = null;
      try {
        page = JSON.parse(text);
      } catch {
        page = null;
      }
      if (!response.ok) throw new Error(geminiErrorMessage(page) ?? `Gemini model discovery failed (${response.status}).`);
      if (Array.isArray(page?.models)) entries.push(...(page.models as GeminiModelEntry[]));
      pageToken = typeof page?.nextPageToken === 'string' ? page.nextPageToken : '';
    } while (pageToken);
  } catch (error) {
    if (linked.signal.aborted && !signal?.aborted) throw new Error(GEMINI_LIST_TIMED_OUT);
    throw readableServiceError(error, 'gemini');
  } finally {
    linked.cleanup();
  }
  return geminiCatalogFromList(entries);
}

export const fetchGeminiCatalog = cachedFetcher(GEMINI_CACHE_PREFIX, geminiFallbackCatalog, fetchGeminiModels);
