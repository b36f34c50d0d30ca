// The pickers' view of both providers' catalogs: the cached or built-in lists at once, the
// provider's lists once fetched, and a forced refresh every quarter of an hour while a key is set.
import { useCallback, useEffect, useRef, useState } from 'react';
import { MODEL_CATALOG_REFRESH_MS } from '../settings/constants';
import { GEMINI_CACHE_PREFIX, GROQ_CACHE_PREFIX, readCachedCatalog } from './cache';
import { fetchGeminiCatalog, fetchGroqCatalog, geminiFallbackCatalog, groqFallbackCatalog } from './catalogs';
import type { CatalogFetchOptions, ModelCatalog } from './types';

export type ProviderModelsStatus = 'missing-key' | 'idle' | 'loading' | 'ready' | 'error';

export interface ProviderModelsState {
  catalog: ModelCatalog;
  status: ProviderModelsStatus;
  error: string;
}

interface Side {
  prefix: string;
  fallback: () => ModelCatalog;
  fetch: (key: string, options?: CatalogFetchOptions) => Promise<ModelCatalog>;
}

const GROQ_SIDE: Side = { prefix: GROQ_CACHE_PREFIX, fallback: groqFallbackCatalog, fetch: fetchGroqCatalog };
const GEMINI_SIDE: Side = { prefix: GEMINI_CACHE_PREFIX, fallback: geminiFallbackCatalog, fetch: fetchGeminiCatalog };

function initialState(side: Side, key: string): ProviderModelsState {
  if (!key.trim()) return { catalog: side.fallback(), status: 'missing-key', error: '' };
  const cached = readCachedCatalog(side.prefix, key);
  return cached ? { catalog: cached, status: 'ready', error: '' } : { catalog: side.fallback(), status: 'idle', error: '' };
}

function useProviderSide(side: Side, key: string): [ProviderModelsState, () => void] {
  const [state, setState] = useState(() => initialState(side, key));
  // Each refresh takes a number; only the newest may set its answer. A key change or unmount
  // moves it on, so answers for an old key are dropped.
  const latest = useRef(0);

  const refresh = useCallback(
    (force: boolean) => {
      const request = ++latest.current;
      if (!key.trim()) {
        setState({ catalog: side.fallback(), status: 'missing-key', error: '' });
        return;
      }
      setState((shown) => ({ ...shown, status: 'loading', error: '' }));
      side.fetch(key, { force }).then(
        (catalog) => {
          if (request === latest.current) setState({ catalog, status: 'ready', error: '' });
        },
        (error: unknown) => {
          if (request !== latest.current) return;
          const message = error instanceof Error && error.message ? error.message : 'Could not fetch models from the provider.';
          setState((shown) => ({ ...shown, status: 'error', error: message }));
        },
      );
    },
    [side, key],
  );

  useEffect(() => {
    refresh(false);
    const timer = key.trim() ? setInterval(() => refresh(true), MODEL_CATALOG_REFRESH_MS) : undefined;
    return () => {
      clearInterval(timer);
      latest.current += 1;
    };
  }, [refresh, key]);

  const forced = useCallback(() => refresh(true), [refresh]);
  return [state, forced];
}

export function useProviderModels(groqKey: string, geminiKey: string) {
  const [groq, refreshGroq] = useProviderSide(GROQ_SIDE, groqKey ?? '');
  const [gemini, refreshGemini] = useProviderSide(GEMINI_SIDE, geminiKey ?? '');
  return { groq, gemini, refreshGroq, refreshGemini };
}
