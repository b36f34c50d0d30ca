export type ModelProvider = 'groq' | 'gemini';

export interface ModelOption {
  model: string;
  label: string;
  provider: ModelProvider;
  // Seconds since the Unix epoch, as the provider reports it.
  createdAt?: number;
  description?: string;
}

export type CatalogSource = 'fallback' | 'cache' | 'provider';

export interface ModelCatalog {
  enhancementModels: ModelOption[];
  transcriptionModels: ModelOption[];
  fetchedAt: number; // Unix milliseconds; 0 for a fallback
  source: CatalogSource;
}

export interface CatalogFetchOptions {
  force?: boolean;
  signal?: AbortSignal;
}
