// The transforms bar under the note editor: the user's transforms as chips, a model select over
// both providers, a free instruction and an attached selection. Its state lives in the tools
// panel (useTransformsBar), so it is dropped whenever the panel is made anew.
import { useEffect, useRef, useState } from 'react';
import type { Editor } from '@tiptap/core';
import { enhanceText } from '../../shared/enhancement';
import { useProviderModels, withSavedSelection, type ModelOption } from '../../shared/models';
import { applyAndBroadcast, transformsForOverlayMenu, useSettingsStore, type EnhancementTransform } from '../../shared/settings';
import type { Note } from '../model';
import { selectionTextOf, type EditorSelectionInfo } from '../editor/contentSync';
import { Icon } from '../editor/icons';
import {
  attachButtonPosition,
  captureTransformSource,
  fallbackModel,
  instructionPrompt,
  modelSelectValue,
  parseModelSelectValue,
  runTransformRequest,
  sourceOf,
  transformInput,
  type NoteListOperations,
  type TransformSelection,
  type TransformSource,
} from './noteTransforms';

// What the window lends the bar: the note as the list holds it now (typing flushed first), the
// list operations and the editor that shows the note.
export interface TransformsBarHost extends NoteListOperations {
  currentNote(): Note | undefined;
  replaceSelection(source: TransformSource & { selection: TransformSelection }, result: string): string | null;
}

interface RequestOptions {
  mode: string;
  customPrompt?: string;
}

function enhanceWithSettings(input: string, { mode, customPrompt }: RequestOptions): Promise<string> {
  const settings = useSettingsStore.getState();
  const provider = settings.enhancementProvider;
  return enhanceText(
    input,
    { groqApiKey: settings.apiKey, geminiApiKey: settings.geminiApiKey },
    {
      provider,
      mode,
      model: provider === 'gemini' ? settings.geminiEnhancementModel : settings.groqEnhancementModel,
      customPrompt,
      allowStructuredOutput: true,
    },
  );
}

function editorSelection(editor: Editor | null): TransformSelection | null {
  if (!editor || editor.isDestroyed) return null;
  const { from, to } = editor.state.selection;
  const text = selectionTextOf(editor, from, to);
  return text === null ? null : { text, from, to };
}

export function useTransformsBar(host: TransformsBarHost, editor: Editor | null, latestSelection: EditorSelectionInfo | null) {
  const [instruction, setInstruction] = useState('');
  const [busy, setBusy] = useState(false);
  const [status, setStatus] = useState('');
  const [attached, setAttached] = useState<TransformSource | null>(null);
  const live = useRef({ host, editor, latestSelection, attached });
  live.current = { host, editor, latestSelection, attached };

  const takeSource = (): TransformSource | null => {
    const { host: current, editor: shownEditor, latestSelection: reported, attached: kept } = live.current;
    if (kept) return kept;
    const note = current.currentNote();
    if (!note) return null;
    const selection = reported ? { text: reported.text, from: reported.from, to: reported.to } : null;
    return captureTransformSource(note, selection, () => editorSelection(shownEditor));
  };

  const run = async (options: RequestOptions): Promise<boolean> => {
    const source = takeSource();
    if (!source) return false;
    const { host: current } = live.current;
    const outcome = await runTransformRequest(source, transformInput(source), {
      enhance: (input) => enhanceWithSettings(input, options),
      canApply: (candidate) => current.canApply(candidate),
      apply: (markdown, candidate) => current.apply(markdown, candidate),
      replaceSelection: (candidate, result) => current.replaceSelection(candidate, result),
      setBusy,
      setStatus,
    });
    if (outcome === 'applied') setAttached(null);
    return outcome === 'applied';
  };

  const runTransform = (transform: EnhancementTransform) => {
    applyAndBroadcast(() => useSettingsStore.getState().selectEnhancementTransform(transform.id));
    void run({ mode: transform.mode, customPrompt: transform.prompt });
  };

  const runInstruction = () => {
    const text = instruction.trim();
    if (text === '') return;
    void run({ mode: 'custom', customPrompt: instructionPrompt(text) }).then((applied) => {
      if (applied) setInstruction('');
    });
  };

  const attachSelection = () => {
    const { host: current, latestSelection: reported } = live.current;
    const note = current.currentNote();
    if (!note || !reported) return;
    setAttached(sourceOf(note, reported));
  };

  return { instruction, setInstruction, busy, status, attached, setAttached, runTransform, runInstruction, attachSelection };
}

export type TransformsBarState = ReturnType<typeof useTransformsBar>;

type ProviderModels = ReturnType<typeof useProviderModels>;

// The catalogs of both providers while a note is shown, and the fallback to a catalog's first
// model when it does not offer the selected one (bar open or not).
export function useNoteModelCatalogs(): ProviderModels {
  const apiKey = useSettingsStore((state) => state.apiKey);
  const geminiApiKey = useSettingsStore((state) => state.geminiApiKey);
  const groqModel = useSettingsStore((state) => state.groqEnhancementModel);
  const geminiModel = useSettingsStore((state) => state.geminiEnhancementModel);
  const models = useProviderModels(apiKey, geminiApiKey);
  const groqFallback = fallbackModel(models.groq.status, models.groq.catalog.enhancementModels, groqModel);
  const geminiFallback = fallbackModel(models.gemini.status, models.gemini.catalog.enhancementModels, geminiModel);
  useEffect(() => {
    if (groqFallback !== null) applyAndBroadcast(() => useSettingsStore.getState().setGroqEnhancementModel(groqFallback));
  }, [groqFallback]);
  useEffect(() => {
    if (geminiFallback !== null) applyAndBroadcast(() => useSettingsStore.getState().setGeminiEnhancementModel(geminiFallback));
  }, [geminiFallback]);
  return models;
}

function ModelSelect({ models, disabled }: { models: ProviderModels; disabled: boolean }) {
  const provider = useSettingsStore((state) => state.enhancementProvider);
  const groqModel = useSettingsStore((state) => state.groqEnhancementModel);
  const geminiModel = useSettingsStore((state) => state.geminiEnhancementModel);
  const groups: { label: string; provider: 'groq' | 'gemini'; options: ModelOption[] }[] = [
    { label: 'Groq', provider: 'groq', options: withSavedSelection(models.groq.catalog.enhancementModels, groqModel, 'groq') },
    { label: 'Google Gemini', provider: 'gemini', options: withSavedSelection(models.gemini.catalog.enhancementModels, geminiModel, 'gemini') },
  ];
  const value = modelSelectValue(provider, provider === 'gemini' ? geminiModel : groqModel);
  const chosen = groups.flatMap((group) => group.options.map((option) => ({ value: modelSelectValue(group.provider, option.model), label: option.label }))).find((option) => option.value === value);
  return (
    <select
      aria-label="Select transform model"
      title={chosen?.label}
      className="transforms-model min-w-0 max-w-full rounded-md border border-neutral-300 bg-white px-2 py-1 text-sm"
      disabled={disabled}
      value={value}
      onChange={(event) => {
        const choice = parseModelSelectValue(event.target.value);
        if (!choice) return;
        applyAndBroadcast(() => {
          const settings = useSettingsStore.getState();
          settings.setEnhancementProvider(choice.provider);
          if (choice.provider === 'gemini') settings.setGeminiEnhancementModel(choice.model);
          else settings.setGroqEnhancementModel(choice.model);
        });
      }}
    >
      {groups.map((group) => (
        <optgroup key={group.provider} label={`${group.label} · ${group.options.length} models`}>
          {group.options.map((option) => (
            <option key={option.model} value={modelSelectValue(group.provider, option.model)}>
              {option.label}
            </option>
          ))}
        </optgroup>
      ))}
    </select>
  );
}

const keepFocus = (event: { preventDefault(): void }) => event.preventDefault();

interface BarProps {
  bar: TransformsBarState;
  models: ProviderModels;
  selection: EditorSelectionInfo | null;
}

export function TransformsBar({ bar, models, selection }: BarProps) {
  const transforms = useSettingsStore((state) => state.enhancementTransforms);
  const hiddenIds = useSettingsStore((state) => state.hiddenEnhancementTransformIds);
  const activeId = useSettingsStore((state) => state.activeEnhancementTransformId);
  const chips = transformsForOverlayMenu(transforms, hiddenIds);
  const { busy, status, attached, instruction } = bar;
  const attachAt =
    !attached && !busy && selection && selection.text.trim() !== '' && selection.rect
      ? attachButtonPosition(selection.rect, window.innerWidth)
      : null;

  return (
    <div className="transforms-bar flex flex-col gap-2 border-t border-neutral-200 px-3 py-2">
      <div className="flex flex-wrap items-center gap-2 text-sm">
        <span className="shrink-0 text-neutral-600">Transform with</span>
        <ModelSelect models={models} disabled={busy} />
      </div>
      <div className="flex flex-wrap items-center gap-1.5">
        {chips.map((transform) => (
          <button
            key={transform.id}
            type="button"
            aria-pressed={transform.id === activeId}
            disabled={busy}
            title={transform.name}
            className={`transform-chip max-w-full truncate rounded-full border px-3 py-1 text-sm disabled:opacity-50 ${transform.id === activeId ? 'is-active border-neutral-900 bg-neutral-900 text-white' : 'border-neutral-300 hover:bg-neutral-100'}`}
            onMouseDown={keepFocus}
            onClick={() => bar.runTransform(transform)}
          >
            {transform.name}
          </button>
        ))}
        <button
          type="button"
          title="Apply active transform again"
          aria-label="Apply active transform again"
          disabled={busy}
          className="rounded-full p-1.5 hover:bg-neutral-100 disabled:opacity-50"
          onMouseDown={keepFocus}
          onClick={() => {
            const active = useSettingsStore.getState();
            const transform = active.enhancementTransforms.find((candidate) => candidate.id === active.activeEnhancementTransformId);
            if (transform) bar.runTransform(transform);
          }}
        >
          <Icon name="refresh" />
        </button>
      </div>
      {(busy || status !== '') && (
        <p className={`transforms-status text-sm ${status !== '' ? 'is-error text-red-600' : 'text-neutral-500'}`}>{status !== '' ? status : 'Transforming note...'}</p>
      )}
      <div className="flex items-center gap-2">
        {attached && (
          <span title={attached.selection?.text} className="attached-selection flex max-w-56 items-center gap-1 rounded-md bg-neutral-100 px-2 py-1 text-xs">
            <Icon name="document" size={14} />
            <span className="font-medium">Notes</span>
            <span className="truncate">{attached.selection?.text}</span>
            <button type="button" aria-label="Remove attached notes selection" className="px-1" onClick={() => bar.setAttached(null)}>
              ×
            </button>
          </span>
        )}
        <input
          className="transforms-input min-w-0 flex-1 rounded-md border border-neutral-300 px-2 py-1 text-sm placeholder:text-neutral-500"
          placeholder={attached ? 'Ask about the attached notes' : 'Follow up or ask a question'}
          value={instruction}
          disabled={busy}
          onChange={(event) => bar.setInstruction(event.target.value)}
          onKeyDown={(event) => {
            if (event.key !== 'Enter') return;
            event.preventDefault();
            bar.runInstruction();
          }}
        />
        <span className="shrink-0 whitespace-nowrap text-xs text-neutral-500">Press Enter or</span>
        <button
          type="button"
          aria-label="Send"
          disabled={busy || instruction.trim() === ''}
          className="shrink-0 rounded-md bg-neutral-900 p-1.5 text-white disabled:opacity-40"
          onClick={bar.runInstruction}
        >
          <Icon name="send" />
        </button>
      </div>
      {attachAt && (
        <button
          type="button"
          title="Attach selected text"
          aria-label="Attach selected text to transform"
          className="attach-selection fixed z-30 flex h-[34px] w-[34px] items-center justify-center rounded-full bg-neutral-900 text-white shadow"
          style={{ left: attachAt.left, top: attachAt.top }}
          onMouseDown={keepFocus}
          onClick={bar.attachSelection}
        >
          <Icon name="clip" />
        </button>
      )}
    </div>
  );
}
