// The rules that keep the enhancement group consistent: normalisers used by hydration and the
// sync, and the transform actions as pure functions from state to the fields they change.
import { BUILTIN_TRANSFORMS, DEFAULT_ENHANCEMENT_MODE, DEFAULT_GEMINI_ENHANCEMENT_MODEL, DEFAULT_GROQ_ENHANCEMENT_MODEL } from './constants';
import { isRecord } from './json';
import type { EnhancementMode, EnhancementSyncPayload, EnhancementTransform, SettingsData, TransformInput } from './types';

type EnhancementGroup = Pick<
  SettingsData,
  | 'enhancementTransforms'
  | 'activeEnhancementTransformId'
  | 'hiddenEnhancementTransformIds'
  | 'deletedEnhancementTransformIds'
  | 'enhancementMode'
  | 'enhancementCustomPrompt'
>;

export type ActiveTransform = Pick<SettingsData, 'activeEnhancementTransformId' | 'enhancementMode' | 'enhancementCustomPrompt'>;

function textList(value: unknown): string[] {
  return Array.isArray(value) ? value.filter((item): item is string => typeof item === 'string') : [];
}

const BUILTIN_IDS = new Set(BUILTIN_TRANSFORMS.map((transform) => transform.id));

// The five built-ins first (each keeping its stored overlay flag), then the stored transforms of
// the user that were not deleted. Stored rows that claim to be built-in but are not one of the
// five are dropped.
export function normalizeTransforms(stored: unknown, deletedIds: readonly string[]): EnhancementTransform[] {
  if (!Array.isArray(stored) || stored.length === 0) return BUILTIN_TRANSFORMS.map((transform) => ({ ...transform }));
  const rows = stored.filter(isRecord);
  const deleted = new Set(deletedIds);
  const builtins = BUILTIN_TRANSFORMS.map((transform) => {
    const storedRow = rows.find((row) => row.id === transform.id);
    const flag = storedRow?.showInOverlayMenu;
    return { ...transform, showInOverlayMenu: typeof flag === 'boolean' ? flag : true };
  });
  const own = rows
    .filter((row) => row.builtin !== true && !BUILTIN_IDS.has(row.id as string) && !deleted.has(row.id as string))
    .map((row) => {
      const transform = { ...row } as unknown as EnhancementTransform;
      return { ...transform, showInOverlayMenu: typeof row.showInOverlayMenu === 'boolean' ? row.showInOverlayMenu : true };
    });
  return [...builtins, ...own];
}

export function normalizeGroqEnhancementModel(value: unknown): string {
  const model = typeof value === 'string' ? value.trim() : '';
  if (model === 'Mistral-Saba-24b') return 'mistral-saba-24b';
  return model || DEFAULT_GROQ_ENHANCEMENT_MODEL;
}

export function normalizeGeminiEnhancementModel(value: unknown): string {
  const model = typeof value === 'string' ? value.trim() : '';
  return model || DEFAULT_GEMINI_ENHANCEMENT_MODEL;
}

export function uniqueIds(ids: unknown): string[] {
  return [...new Set(textList(ids))];
}

export function keepKnownIds(transforms: readonly EnhancementTransform[], ids: unknown): string[] {
  const known = new Set(transforms.map((transform) => transform.id));
  return uniqueIds(ids).filter((id) => known.has(id));
}

export function resolveActiveTransform(
  transforms: readonly EnhancementTransform[],
  id: unknown,
  fallbackId: string = DEFAULT_ENHANCEMENT_MODE,
): ActiveTransform {
  const active =
    transforms.find((transform) => transform.id === id) ??
    // Stryker disable next-line ArrowFunction,ConditionalExpression: the fallback is Polish, the first built-in, which comes first in every list; an id, mode and prompt of a built-in are the same in each copy
    transforms.find((transform) => transform.id === fallbackId) ??
    BUILTIN_TRANSFORMS[0];
  return {
    activeEnhancementTransformId: active.id,
    enhancementMode: active.mode as EnhancementMode,
    enhancementCustomPrompt: active.prompt ?? '',
  };
}

// The hidden ids a stored or received list stands for: the list when it has any, else the
// transforms marked as kept out of the menu; only ids of listed transforms, once each.
function hiddenIdsFrom(transforms: readonly EnhancementTransform[], hiddenIds: unknown): string[] {
  const given = textList(hiddenIds);
  const source = given.length > 0 ? given : transforms.filter((transform) => transform.showInOverlayMenu === false).map((transform) => transform.id);
  return keepKnownIds(transforms, source);
}

// The lists and active transform rebuilt from stored or received values (hydration steps 1, 2,
// 4 and 5; sync steps 1 to 4).
export function rebuildEnhancementGroup(
  deletedIds: string[],
  storedTransforms: unknown,
  storedHiddenIds: unknown,
  candidateActiveId: unknown,
): EnhancementGroup {
  const enhancementTransforms = normalizeTransforms(storedTransforms, deletedIds);
  const hiddenEnhancementTransformIds = hiddenIdsFrom(enhancementTransforms, storedHiddenIds);
  const activeId = hiddenEnhancementTransformIds.includes(candidateActiveId as string) ? DEFAULT_ENHANCEMENT_MODE : candidateActiveId;
  return {
    enhancementTransforms,
    hiddenEnhancementTransformIds,
    deletedEnhancementTransformIds: deletedIds,
    ...resolveActiveTransform(enhancementTransforms, activeId),
  };
}

export function transformsForOverlayMenu(transforms: readonly EnhancementTransform[], hiddenIds: readonly string[]): EnhancementTransform[] {
  const hidden = new Set(hiddenIds);
  return transforms.filter((transform) => transform.showInOverlayMenu !== false && !hidden.has(transform.id));
}

// Transform actions. Each gives the fields it changes; an empty object changes nothing.

export function selectTransform(state: EnhancementGroup, id: string): Partial<EnhancementGroup> {
  if (!state.enhancementTransforms.some((transform) => transform.id === id)) {
    return resolveActiveTransform(state.enhancementTransforms, DEFAULT_ENHANCEMENT_MODE);
  }
  return {
    hiddenEnhancementTransformIds: state.hiddenEnhancementTransformIds.filter((hidden) => hidden !== id),
    ...resolveActiveTransform(state.enhancementTransforms, id),
  };
}

export function setTransformVisible(state: EnhancementGroup, id: string, visible: boolean): Partial<EnhancementGroup> {
  if (!state.enhancementTransforms.some((transform) => transform.id === id)) return {};
  const enhancementTransforms = state.enhancementTransforms.map((transform) =>
    transform.id === id ? { ...transform, showInOverlayMenu: visible } : transform,
  );
  const hidden = state.hiddenEnhancementTransformIds;
  const hiddenEnhancementTransformIds = visible
    ? hidden.filter((hiddenId) => hiddenId !== id)
    : hidden.includes(id)
      ? hidden
      : [...hidden, id];
  const patch: Partial<EnhancementGroup> = { enhancementTransforms, hiddenEnhancementTransformIds };
  if (!visible && state.activeEnhancementTransformId === id) {
    Object.assign(patch, resolveActiveTransform(enhancementTransforms, DEFAULT_ENHANCEMENT_MODE));
  }
  return patch;
}

function trimmedInput(input: TransformInput): { name: string; prompt: string; description: string } | null {
  const name = (input.name ?? '').trim();
  const prompt = (input.prompt ?? '').trim();
  if (!name || !prompt) return null;
  return { name, prompt, description: (input.description ?? '').trim() || 'Custom transform' };
}

function newTransformId(): string {
  const uuid = globalThis.crypto?.randomUUID?.bind(globalThis.crypto);
  return uuid ? uuid() : `custom-${Date.now()}`;
}

export function addCustomTransform(state: EnhancementGroup, input: TransformInput): Partial<EnhancementGroup> {
  const fields = trimmedInput(input);
  if (!fields) return {};
  const transform: EnhancementTransform = {
    id: newTransformId(),
    name: fields.name,
    description: fields.description,
    mode: 'custom',
    builtin: false,
    prompt: fields.prompt,
    showInOverlayMenu: true,
  };
  const enhancementTransforms = [...state.enhancementTransforms, transform];
  return {
    enhancementTransforms,
    deletedEnhancementTransformIds: state.deletedEnhancementTransformIds.filter((id) => id !== transform.id),
    ...resolveActiveTransform(enhancementTransforms, transform.id),
  };
}

export function updateCustomTransform(state: EnhancementGroup, id: string, input: TransformInput): Partial<EnhancementGroup> {
  const fields = trimmedInput(input);
  const target = state.enhancementTransforms.find((transform) => transform.id === id);
  if (!fields || !target || target.builtin) return {};
  const patch: Partial<EnhancementGroup> = {
    enhancementTransforms: state.enhancementTransforms.map((transform) => (transform.id === id ? { ...transform, ...fields } : transform)),
  };
  if (state.activeEnhancementTransformId === id) patch.enhancementCustomPrompt = fields.prompt;
  return patch;
}

export function deleteCustomTransform(state: EnhancementGroup, id: string): Partial<EnhancementGroup> {
  const target = state.enhancementTransforms.find((transform) => transform.id === id);
  if (!target || target.builtin) return {};
  const enhancementTransforms = state.enhancementTransforms.filter((transform) => transform.id !== id);
  const patch: Partial<EnhancementGroup> = {
    enhancementTransforms,
    hiddenEnhancementTransformIds: state.hiddenEnhancementTransformIds.filter((hidden) => hidden !== id),
    deletedEnhancementTransformIds: uniqueIds([...state.deletedEnhancementTransformIds, id]),
  };
  if (state.activeEnhancementTransformId === id) Object.assign(patch, resolveActiveTransform(enhancementTransforms, DEFAULT_ENHANCEMENT_MODE));
  return patch;
}

export type SyncedFields = EnhancementGroup &
  Pick<SettingsData, 'enhancementEnabled' | 'enhancementProvider' | 'geminiApiKey' | 'groqEnhancementModel' | 'geminiEnhancementModel'>;

// Another window's payload over this window's deleted ids; deleted ids only grow, and mode and
// prompt follow the active transform rather than the payload.
export function applySyncPayload(state: Pick<SettingsData, 'deletedEnhancementTransformIds'>, payload: EnhancementSyncPayload): SyncedFields {
  const deletedIds = uniqueIds([...state.deletedEnhancementTransformIds, ...textList(payload.deletedEnhancementTransformIds)]);
  return {
    ...rebuildEnhancementGroup(deletedIds, payload.enhancementTransforms, payload.hiddenEnhancementTransformIds, payload.activeEnhancementTransformId),
    enhancementEnabled: payload.enhancementEnabled,
    enhancementProvider: payload.enhancementProvider,
    geminiApiKey: payload.geminiApiKey,
    groqEnhancementModel: normalizeGroqEnhancementModel(payload.groqEnhancementModel),
    geminiEnhancementModel: normalizeGeminiEnhancementModel(payload.geminiEnhancementModel),
  };
}
