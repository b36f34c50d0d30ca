// What the model drop-downs of the settings and transforms pages show, and which model they adopt
// on their own when a fetched list no longer offers the chosen one.
import { withSavedSelection, type ModelOption, type ModelProvider, type ProviderModelsState } from '../../shared/models';
import { AUTO_DETECT_LANGUAGE, LANGUAGES } from '../../shared/settings';

export function pickerOptions(models: readonly ModelOption[], selected: string, provider: ModelProvider): ModelOption[] {
  return withSavedSelection(models, selected, provider);
}

// A ready, non-empty list that lacks the chosen model gives its first model; else nothing changes.
export function modelToAdopt(side: Pick<ProviderModelsState, 'status'>, models: readonly ModelOption[], selected: string): string | null {
  if (side.status !== 'ready' || models.length === 0) return null;
  return models.some((option) => option.model === selected) ? null : models[0].model;
}

export function speechModelSubtitle(status: ProviderModelsState['status'], shown: number): string {
  if (status === 'loading') return 'Fetching speech models from Groq...';
  if (status === 'missing-key') return 'Add a Groq API key to fetch available speech models';
  if (status === 'error') return 'Refresh failed; showing saved speech models';
  return `${shown} speech models available from Groq`;
}

export function enhancementModelSubtitle(status: ProviderModelsState['status'], provider: 'Groq' | 'Gemini', model: string, shown: number): string {
  if (status === 'loading') return `Fetching models from ${provider}...`;
  if (status === 'missing-key') return `${model} · add a ${provider} API key to fetch models`;
  if (status === 'error') return `${model} · refresh failed; showing saved models`;
  return `${shown} models available from ${provider}`;
}

export const refreshDisabled = (status: ProviderModelsState['status']) => status === 'loading' || status === 'missing-key';

export const AUDIO_LANGUAGE_OPTIONS: readonly string[] = [AUTO_DETECT_LANGUAGE, ...LANGUAGES.map((row) => row.label)];
