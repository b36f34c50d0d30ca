import { describe, expect, it, vi } from 'vitest';
import { makeNote } from '../model/testNotes';
import {
  BLANK_NOTE_STATUS,
  NOTE_CHANGED_STATUS,
  TRANSFORM_FAILED_STATUS,
  attachButtonPosition,
  captureTransformSource,
  fallbackModel,
  instructionPrompt,
  modelSelectValue,
  parseModelSelectValue,
  runTransformRequest,
  transformInput,
  type TransformRunDeps,
  type TransformSource,
} from './noteTransforms';

const note = makeNote('n', { markdown: '# Plan\n\nfirst\n\nsecond' });
note.versions[0].markdown = note.markdown;

function deps(overrides: Partial<TransformRunDeps> = {}) {
  const busy: boolean[] = [];
  const statuses: string[] = [];
  const base: TransformRunDeps = {
    enhance: vi.fn(async (input: string) => `done: ${input}`),
    canApply: vi.fn(() => true),
    apply: vi.fn(() => true),
    replaceSelection: vi.fn(() => 'whole after replace'),
    setBusy: (value) => busy.push(value),
    setStatus: (value) => statuses.push(value),
    ...overrides,
  };
  return { deps: base, busy, statuses };
}

const whole: TransformSource = { noteId: 'n', versionId: 'v-n', markdown: note.markdown };
const selected: TransformSource = { ...whole, selection: { text: ' first second ', from: 9, to: 24 } };

describe('a transform run', () => {
  it('sends the whole note and applies the answer as it came', async () => {
    const { deps: run, busy, statuses } = deps();
    expect(await runTransformRequest(whole, transformInput(whole), run)).toBe('applied');
    expect(run.enhance).toHaveBeenCalledWith(note.markdown);
    expect(run.apply).toHaveBeenCalledWith(`done: ${note.markdown}`, whole);
    expect(run.replaceSelection).not.toHaveBeenCalled();
    expect(busy).toEqual([true, false]);
    expect(statuses).toEqual(['']);
  });

  it('sends a selection trimmed and applies the editor\'s whole document after the replacement', async () => {
    const { deps: run } = deps();
    expect(await runTransformRequest(selected, transformInput(selected), run)).toBe('applied');
    expect(run.enhance).toHaveBeenCalledWith('first second');
    expect(run.replaceSelection).toHaveBeenCalledWith(selected, 'done: first second');
    expect(run.apply).toHaveBeenCalledWith('whole after replace', selected);
  });

  it.each([
    ['a blank note sends nothing', whole, '  \n', {}, 'blank', BLANK_NOTE_STATUS],
    ['the note changed before a selection is replaced', selected, 'x', { canApply: () => false }, 'refused', NOTE_CHANGED_STATUS],
    ['the editor no longer shows the note', selected, 'x', { replaceSelection: () => null }, 'refused', NOTE_CHANGED_STATUS],
    ['the list refuses the version', whole, 'x', { apply: () => false }, 'refused', NOTE_CHANGED_STATUS],
    ['the engine fails with its message', whole, 'x', { enhance: () => Promise.reject(new Error('Groq API key is missing. Add it in Settings first.')) }, 'failed', 'Groq API key is missing. Add it in Settings first.'],
    ['a thrown value that is no error', whole, 'x', { enhance: () => Promise.reject('nope') }, 'failed', TRANSFORM_FAILED_STATUS],
  ] as const)('%s', async (_name, source, input, overrides, outcome, status) => {
    const { deps: run, busy, statuses } = deps(overrides as Partial<TransformRunDeps>);
    expect(await runTransformRequest(source, input, run)).toBe(outcome);
    expect(statuses.at(-1)).toBe(status);
    expect(busy).toEqual(outcome === 'blank' ? [] : [true, false]);
    if (outcome === 'blank') expect(run.enhance).not.toHaveBeenCalled();
    if (!('apply' in overrides)) expect(run.apply).not.toHaveBeenCalled();
  });
});

describe('the source of a run', () => {
  const fromEditor = { text: 'from editor', from: 1, to: 5 };
  it.each([
    ['the latest report', { text: 'reported', from: 2, to: 9 }, fromEditor, 'reported'],
    ['a blank report falls back to the editor', { text: '   ', from: 2, to: 5 }, fromEditor, 'from editor'],
    ['a blank editor selection is none', null, { text: ' \n ', from: 1, to: 3 }, undefined],
    ['nothing selected', null, null, undefined],
  ] as const)('%s', (_name, report, current, text) => {
    const source = captureTransformSource(note, report, () => current);
    expect(source.selection?.text).toBe(text);
    expect(source).toMatchObject({ noteId: 'n', versionId: 'v-n', markdown: note.markdown });
    expect(transformInput(source)).toBe(text === undefined ? note.markdown : text);
  });
});

describe('the bar\'s small rules', () => {
  it('writes and splits the model select value at its first colon', () => {
    expect(modelSelectValue('gemini', 'gemini-3.5-flash')).toBe('gemini:gemini-3.5-flash');
    expect(parseModelSelectValue('groq:meta:llama')).toEqual({ provider: 'groq', model: 'meta:llama' });
    expect(parseModelSelectValue('other:x')).toBeNull();
  });

  it.each([
    ['ready without the selection', 'ready', ['a', 'b'], 'z', 'a'],
    ['ready with the selection', 'ready', ['a', 'b'], 'b', null],
    ['ready but empty', 'ready', [], 'z', null],
    ['still loading', 'loading', ['a'], 'z', null],
    ['the built-in list while the key is missing', 'missing-key', ['a'], 'z', null],
  ] as const)('fallback model: %s', (_name, status, models, selected, expected) => {
    expect(fallbackModel(status, models.map((model) => ({ model })), selected)).toBe(expected);
  });

  it('keeps the attach button inside the viewport', () => {
    expect(attachButtonPosition({ top: 100, right: 300 }, 800)).toEqual({ left: 296, top: 58 });
    expect(attachButtonPosition({ top: 20, right: 5 }, 800)).toEqual({ left: 12, top: 12 });
    expect(attachButtonPosition({ top: 200, right: 790 }, 800)).toEqual({ left: 748, top: 158 });
  });

  it('frames an instruction in four lines', () => {
    expect(instructionPrompt('shorter').split('\n')).toEqual([
      'The input is a Markdown note. Preserve valid Markdown syntax and return Markdown only.',
      'Apply this instruction to the note.',
      'shorter',
      'Return the updated Markdown note content only.',
    ]);
  });
});
