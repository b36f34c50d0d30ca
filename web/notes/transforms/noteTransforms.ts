// The transforms bar's runs as plain functions: what a run sends, and how its answer becomes a
// new version of the note. The bar and the tests give them the editor, the model and the list.
import { activeMarkdownOf, type Note } from '../model';

export interface TransformSelection {
  text: string;
  from: number;
  to: number;
}

// The note as it stood when a transform was asked for or a selection attached.
export interface TransformSource {
  noteId: string;
  versionId?: string;
  markdown: string;
  selection?: TransformSelection;
}

export const BLANK_NOTE_STATUS = 'Write something in the note first.';
export const NOTE_CHANGED_STATUS = 'The note changed while transforming. Run the transform again.';
export const TRANSFORM_FAILED_STATUS = 'Transform failed.';

const isBlank = (text: string | undefined): boolean => text === undefined || text.trim() === '';

export function sourceOf(note: Note, selection?: TransformSelection | null): TransformSource {
  return {
    noteId: note.id,
    ...(note.activeVersionId !== undefined ? { versionId: note.activeVersionId } : {}),
    markdown: activeMarkdownOf(note),
    ...(selection ? { selection: { text: selection.text, from: selection.from, to: selection.to } } : {}),
  };
}

// The latest selection report first, else the editor's own selection; blank text is none.
export function captureTransformSource(
  note: Note,
  latestSelection: TransformSelection | null,
  editorSelection: () => TransformSelection | null,
): TransformSource {
  if (latestSelection && !isBlank(latestSelection.text)) return sourceOf(note, latestSelection);
  const current = editorSelection();
  return sourceOf(note, current && !isBlank(current.text) ? current : null);
}

// A selection sends its trimmed text; otherwise the whole active version goes.
export function transformInput(source: TransformSource): string {
  return source.selection ? source.selection.text.trim() : source.markdown;
}

export function instructionPrompt(instruction: string): string {
  return [
    'The input is a Markdown note. Preserve valid Markdown syntax and return Markdown only.',
    'Apply this instruction to the note.',
    instruction,
    'Return the updated Markdown note content only.',
  ].join('\n');
}

// Both ends of the note's list, as the window offers them: read the list when called.
export interface NoteListOperations {
  canApply(source: TransformSource): boolean;
  apply(markdown: string, source: TransformSource): boolean;
}

export interface TransformRunDeps extends NoteListOperations {
  enhance(input: string): Promise<string>;
  // Replaces the selection in the editor that shows the source's note and version, unreported,
  // and gives the editor's Markdown afterwards; null when no such editor is there any more.
  replaceSelection(source: TransformSource & { selection: TransformSelection }, result: string): string | null;
  setBusy(busy: boolean): void;
  setStatus(status: string): void;
}

export type TransformOutcome = 'blank' | 'applied' | 'refused' | 'failed';

// One request to the model and its result applied as a new version (the steps after the
// source is known): blank input stops at once, a note changed meanwhile refuses the result.
export async function runTransformRequest(source: TransformSource, input: string, deps: TransformRunDeps): Promise<TransformOutcome> {
  if (isBlank(input)) {
    deps.setStatus(BLANK_NOTE_STATUS);
    return 'blank';
  }
  deps.setBusy(true);
  deps.setStatus('');
  try {
    const result = await deps.enhance(input);
    let markdown = result;
    if (source.selection) {
      const replaced = deps.canApply(source) ? deps.replaceSelection({ ...source, selection: source.selection }, result) : null;
      if (replaced === null) {
        deps.setStatus(NOTE_CHANGED_STATUS);
        return 'refused';
      }
      markdown = replaced;
    }
    if (!deps.apply(markdown, source)) {
      deps.setStatus(NOTE_CHANGED_STATUS);
      return 'refused';
    }
    return 'applied';
  } catch (error) {
    deps.setStatus(error instanceof Error ? error.message : TRANSFORM_FAILED_STATUS);
    return 'failed';
  } finally {
    deps.setBusy(false);
  }
}

// The model select's value for a provider and its model, and a value split at its first colon.
export function modelSelectValue(provider: string, model: string): string {
  return `${provider === 'gemini' ? 'gemini' : 'groq'}:${model}`;
}

export function parseModelSelectValue(value: string): { provider: 'groq' | 'gemini'; model: string } | null {
  const colon = value.indexOf(':');
  if (colon < 0) return null;
  const provider = value.slice(0, colon);
  if (provider !== 'groq' && provider !== 'gemini') return null;
  return { provider, model: value.slice(colon + 1) };
}

// The model a ready catalog puts in place of a selection it does not offer, or null.
export function fallbackModel(status: string, models: readonly { model: string }[], selected: string): string | null {
  if (status !== 'ready' || models.length === 0) return null;
  return models.some((option) => option.model === selected) ? null : models[0].model;
}

// Where the attach button goes beside a selection's rectangle, in viewport pixels.
export function attachButtonPosition(rect: { top: number; right: number }, viewportWidth: number): { left: number; top: number } {
  return { left: Math.min(viewportWidth - 52, Math.max(12, rect.right - 4)), top: Math.max(12, rect.top - 42) };
}
