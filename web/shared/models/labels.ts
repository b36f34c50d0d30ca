// Labels of models as the pickers show them.
import type { ModelOption, ModelProvider } from './types';

// Version-like pieces (120b, 3.1, 70b) and the known acronyms are written in capitals.
const UPPER_PIECE = /^(?:\d+(?:\.\d+)?[a-z]?|ai|gpt|oss|llm)$/i;

export function prettyModelLabel(model: string): string {
  const name = model.slice(model.lastIndexOf('/') + 1);
  return name
    .split(/[-_]/)
    .filter((piece) => piece !== '')
    .map((piece) => (UPPER_PIECE.test(piece) ? piece.toUpperCase() : piece.charAt(0).toUpperCase() + piece.slice(1)))
    .join(' ');
}

// Keeps a saved choice visible in a picker whose fetched list no longer offers it.
export function withSavedSelection(options: readonly ModelOption[], selected: string | null | undefined, provider: ModelProvider): ModelOption[] {
  if (!selected || options.some((option) => option.model === selected)) return [...options];
  return [...options, { model: selected, label: `${prettyModelLabel(selected)} · saved selection`, provider }];
}
