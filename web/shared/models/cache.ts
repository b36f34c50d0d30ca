// The catalogs cached in local storage, one entry per provider and key. The key itself is never
// stored: the entry's name carries a hash of it.
import { MODEL_CATALOG_TTL_MS } from '../settings/constants';
import type { ModelCatalog } from './types';

export const GROQ_CACHE_PREFIX = 'quillo:provider-models:groq:v1';
export const GEMINI_CACHE_PREFIX = 'quillo:provider-models:gemini:v1';

// 32-bit FNV-1a over the first UTF-16 unit of each character, written in base 36.
export function modelCacheKey(prefix: string, apiKey: string): string {
  let hash = 2166136261;
  for (const character of apiKey.trim()) {
    hash = Math.imul(hash ^ character.charCodeAt(0), 16777619) >>> 0;
  }
  return `${prefix}:${hash.toString(36)}`;
}

const isOption = (value: unknown): boolean =>
  typeof value === 'object' && value !== null && typeof (value as { model?: unknown }).model === 'string' && typeof (value as { label?: unknown }).label === 'string';

const isOptionList = (value: unknown): boolean => Array.isArray(value) && value.every(isOption);

// The cached catalog when it is well formed and at most the time-to-live old, else null.
export function readCachedCatalog(prefix: string, apiKey: string, now = Date.now()): ModelCatalog | null {
  if (!apiKey.trim()) return null;
  try {
    const raw = localStorage.getItem(modelCacheKey(prefix, apiKey));
    if (raw === null) return null;
    const entry = JSON.parse(raw) as Partial<ModelCatalog> | null;
    if (!entry || !isOptionList(entry.enhancementModels) || !isOptionList(entry.transcriptionModels)) return null;
    if (typeof entry.fetchedAt !== 'number' || !Number.isFinite(entry.fetchedAt)) return null;
    if (Math.abs(now - entry.fetchedAt) > MODEL_CATALOG_TTL_MS) return null;
    return { ...(entry as ModelCatalog), source: 'cache' };
  } catch {
    return null;
  }
}

export function writeCachedCatalog(prefix: string, apiKey: string, catalog: ModelCatalog): void {
  try {
    localStorage.setItem(modelCacheKey(prefix, apiKey), JSON.stringify(catalog));
  } catch {
    // A full or unavailable storage only costs a fetch next time.
  }
}
