// What the overlay's transform menu lists, and what choosing, hiding and showing a transform
// leave in the enhancement group.
import { describe, expect, it } from 'vitest';
import { BUILTIN_TRANSFORMS } from './constants';
import { deleteCustomTransform, selectTransform, setTransformVisible, transformsForOverlayMenu, updateCustomTransform } from './transforms';
import type { EnhancementTransform } from './types';

const custom: EnhancementTransform = { id: 'custom-1', name: 'Mine', description: 'Custom transform', mode: 'custom', builtin: false, prompt: 'Shorter.' };
const other: EnhancementTransform = { ...custom, id: 'custom-2', name: 'Other', prompt: 'Longer.' };

function group(active = 'polish', hidden: string[] = [], transforms: EnhancementTransform[] = [...BUILTIN_TRANSFORMS.map((t) => ({ ...t })), custom]) {
  const activeTransform = transforms.find((transform) => transform.id === active)!;
  return {
    enhancementTransforms: transforms,
    activeEnhancementTransformId: active,
    hiddenEnhancementTransformIds: hidden,
    deletedEnhancementTransformIds: [],
    enhancementMode: activeTransform.mode,
    enhancementCustomPrompt: activeTransform.prompt ?? '',
  };
}
const ids = (transforms: readonly EnhancementTransform[]) => transforms.map((transform) => transform.id);

describe('the overlay menu', () => {
  it.each([
    ['every transform when none is hidden', undefined, [], ['polish', 'prompt-engineer', 'email-writer', 'fix-grammar', 'todo-list', 'custom-1']],
    ['not one whose flag says hidden', false, [], ['polish', 'prompt-engineer', 'email-writer', 'fix-grammar', 'todo-list']],
    ['one whose flag says shown', true, [], ['polish', 'prompt-engineer', 'email-writer', 'fix-grammar', 'todo-list', 'custom-1']],
    ['not the ones listed hidden', undefined, ['email-writer', 'custom-1'], ['polish', 'prompt-engineer', 'fix-grammar', 'todo-list']],
  ])('lists %s', (_case, showInOverlayMenu, hidden, listed) => {
    const transforms = [...BUILTIN_TRANSFORMS, { ...custom, showInOverlayMenu }];
    expect(ids(transformsForOverlayMenu(transforms, hidden))).toEqual(listed);
  });
});

describe('transform actions', () => {
  it('choosing a hidden transform makes it active and shows it again, the others staying hidden', () => {
    expect(selectTransform(group('polish', ['email-writer', 'custom-1']), 'custom-1')).toEqual({
      hiddenEnhancementTransformIds: ['email-writer'],
      activeEnhancementTransformId: 'custom-1',
      enhancementMode: 'custom',
      enhancementCustomPrompt: 'Shorter.',
    });
  });

  it.each([
    ['hiding one adds it to the hidden once and clears its flag', group(), 'email-writer', false, ['email-writer'], 'polish'],
    ['hiding one already hidden keeps it listed once', group('polish', ['email-writer']), 'email-writer', false, ['email-writer'], 'polish'],
    ['hiding the active one makes Polish active', group('custom-1'), 'custom-1', false, ['custom-1'], 'polish'],
    ['hiding another leaves the active one', group('email-writer'), 'custom-1', false, ['custom-1'], 'email-writer'],
    ['showing one takes only it off the hidden', group('polish', ['email-writer', 'custom-1']), 'custom-1', true, ['email-writer'], 'polish'],
  ])('%s', (_case, state, id, visible, hidden, active) => {
    const patch = setTransformVisible(state, id, visible);
    expect(patch.hiddenEnhancementTransformIds).toEqual(hidden);
    expect(patch.activeEnhancementTransformId ?? state.activeEnhancementTransformId).toBe(active);
    const flags = patch.enhancementTransforms!.map((transform) => [transform.id, transform.showInOverlayMenu]);
    expect(flags).toEqual(state.enhancementTransforms.map((transform) => [transform.id, transform.id === id ? visible : transform.showInOverlayMenu]));
  });

  it('editing one transform of the user leaves the others as they were', () => {
    const state = group('polish', [], [...BUILTIN_TRANSFORMS, custom, other]);
    const patch = updateCustomTransform(state, 'custom-2', { name: ' Other ', prompt: ' Much longer. ', description: '' });
    expect(patch.enhancementTransforms!.slice(-2)).toEqual([custom, { ...other, prompt: 'Much longer.' }]);
  });

  it('deleting a hidden transform takes only it off the hidden and keeps its id as deleted', () => {
    const state = group('polish', ['email-writer', 'custom-1', 'custom-2'], [...BUILTIN_TRANSFORMS, custom, other]);
    expect(deleteCustomTransform(state, 'custom-1')).toMatchObject({
      hiddenEnhancementTransformIds: ['email-writer', 'custom-2'],
      deletedEnhancementTransformIds: ['custom-1'],
    });
  });

  it('hiding or showing a transform that is not there changes nothing', () => {
    expect(setTransformVisible(group(), 'nope', false)).toEqual({});
  });
});
