// Which models the user's keys can use, per provider, with built-in lists until fetched.
export { fetchGeminiCatalog, fetchGroqCatalog, geminiFallbackCatalog, groqFallbackCatalog } from './catalogs';
export { GEMINI_CACHE_PREFIX, GROQ_CACHE_PREFIX, modelCacheKey } from './cache';
export { prettyModelLabel, withSavedSelection } from './labels';
export { useProviderModels, type ProviderModelsState, type ProviderModelsStatus } from './useProviderModels';
export type { CatalogFetchOptions, CatalogSource, ModelCatalog, ModelOption, ModelProvider } from './types';
