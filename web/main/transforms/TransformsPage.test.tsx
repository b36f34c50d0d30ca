// The transforms tab rendered over the window's own store on the fake bridge: what the user's
// actions change, and that each change sends exactly one "enhancement:sync" with the whole group.
import { createElement } from 'react';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { MODELS_ROUTE as GROQ_MODELS_ROUTE } from '../../test-servers/groq.mjs';
import { buildEnhancementSyncPayload, listenForEnhancementSync, transformsForOverlayMenu, useSettingsStore, windowSourceId } from '../../shared/settings';
import { installFakeBridge, removeFakeBridge, type FakeBridge } from '../../shared/testing/fakeBridge';
import { startLoopbackServices, type LoopbackServices } from '../../shared/testing/loopbackServices';
import { button, field, flush, mount, press, typeInto, until, type Mounted } from '../ui/testRender';
import { TransformsPage } from './TransformsPage';

let bridge: FakeBridge;
let page: Mounted;
let services: LoopbackServices;

const state = () => useSettingsStore.getState();
const syncs = () => bridge.emitted.filter((entry) => entry.event === 'enhancement:sync');
const card = (id: string) => page.container.querySelector(`[data-transform-id="${id}"]`) as HTMLElement;
const menuBox = (id: string) => card(id).querySelector('input[type=checkbox]') as HTMLInputElement;
const subtitleOf = (title: string) =>
  [...page.container.querySelectorAll('div')].find((div) => div.textContent === title && div.className.includes('font-semibold'))?.nextElementSibling?.textContent;

// Runs a user action and checks that it sent one message carrying the store's whole group.
async function oneSync(action: () => Promise<void>) {
  const before = syncs().length;
  await action();
  await flush();
  expect(syncs().length - before).toBe(1);
  expect(syncs().at(-1)!.payload).toEqual(buildEnhancementSyncPayload(state(), windowSourceId));
}

async function createTransform(name: string, prompt: string, description = '') {
  const form = page.container.querySelector('[aria-label="New transform"]')!;
  await typeInto(field(form, 'Transform name'), name);
  await typeInto(field(form, 'Short description'), description);
  await typeInto(field(form, 'Prompt'), prompt);
  await press(button(form, 'Create'));
}

beforeAll(async () => {
  services = await startLoopbackServices();
});
afterAll(() => services.close());

beforeEach(async () => {
  bridge = installFakeBridge();
  state().resetStore();
  await flush();
  page = await mount(createElement(TransformsPage));
  await flush();
  bridge.emitted.length = 0;
});

afterEach(async () => {
  await page.unmount();
  removeFakeBridge();
  localStorage.clear();
  services.groq.reset();
});

describe('creating and editing transforms', () => {
  it('creates an active transform at the end, shown in the menu, and empties the form', async () => {
    const form = page.container.querySelector('[aria-label="New transform"]')!;
    await typeInto(field(form, 'Transform name'), '  Pirate ');
    expect(button(form, 'Create').disabled).toBe(true);
    await typeInto(field(form, 'Prompt'), '   ');
    expect(button(form, 'Create').disabled).toBe(true);
    await oneSync(async () => {
      await typeInto(field(form, 'Prompt'), ' Talk like a pirate. ');
      await press(button(form, 'Create'));
    });
    const created = state().enhancementTransforms.at(-1)!;
    expect(created).toMatchObject({ name: 'Pirate', description: 'Custom transform', prompt: 'Talk like a pirate.', mode: 'custom', builtin: false });
    expect(state().activeEnhancementTransformId).toBe(created.id);
    expect(state().enhancementCustomPrompt).toBe('Talk like a pirate.');
    expect(menuBox(created.id).checked).toBe(true);
    expect(card(created.id).dataset.active).toBe('true');
    expect([field(form, 'Transform name').value, field(form, 'Short description').value, field(form, 'Prompt').value]).toEqual(['', '', '']);
  });

  it('edits through the form: another card replaces it, Save trims, the active prompt follows', async () => {
    await createTransform('First', 'one');
    await createTransform('Second', 'two', 'desc two');
    const [first, second] = state().enhancementTransforms.slice(5);
    await press(button(card(first.id), 'Edit'));
    await press(button(card(second.id), 'Edit'));
    const form = page.container.querySelector('[aria-label="Edited transform"]')!;
    expect([field(form, 'Transform name').value, field(form, 'Short description').value, field(form, 'Prompt').value]).toEqual(['Second', 'desc two', 'two']);
    await typeInto(field(form, 'Prompt'), '  ');
    expect(button(form, 'Save').disabled).toBe(true);
    await oneSync(async () => {
      await typeInto(field(form, 'Prompt'), '  two, better  ');
      await typeInto(field(form, 'Short description'), ' ');
      await press(button(form, 'Save'));
    });
    expect(state().enhancementTransforms.at(-1)).toMatchObject({ name: 'Second', description: 'Custom transform', prompt: 'two, better' });
    expect(state().enhancementCustomPrompt).toBe('two, better');
    expect(page.container.querySelector('[aria-label="Edited transform"]')).toBeNull();
  });

  it('cancel closes the form and changes nothing', async () => {
    await createTransform('Mine', 'p');
    const id = state().enhancementTransforms.at(-1)!.id;
    await press(button(card(id), 'Edit'));
    const before = syncs().length;
    await press(button(page.container.querySelector('[aria-label="Edited transform"]')!, 'Cancel'));
    expect(page.container.querySelector('[aria-label="Edited transform"]')).toBeNull();
    expect(syncs().length).toBe(before);
  });

  it('deleting the transform open in the form closes it; deleting the active one makes Polish active', async () => {
    await createTransform('Doomed', 'p');
    const id = state().enhancementTransforms.at(-1)!.id;
    await press(button(card(id), 'Edit'));
    await oneSync(() => press(button(card(id), 'Delete')));
    expect(page.container.querySelector('[aria-label="Edited transform"]')).toBeNull();
    expect(state().activeEnhancementTransformId).toBe('polish');
    expect(state().deletedEnhancementTransformIds).toEqual([id]);
    expect(card(id)).toBeNull();
  });

  it('closes the form when another window deletes the edited transform', async () => {
    await createTransform('Elsewhere', 'p');
    const id = state().enhancementTransforms.at(-1)!.id;
    await press(button(card(id), 'Edit'));
    const stopListening = listenForEnhancementSync();
    await flush();
    await bridge.emittedVia('enhancement:sync', {
      ...buildEnhancementSyncPayload(state(), 'notes-window'),
      enhancementTransforms: state().enhancementTransforms.slice(0, 5),
      deletedEnhancementTransformIds: [id],
    });
    await flush();
    stopListening();
    expect(state().enhancementTransforms).toHaveLength(5);
    expect(page.container.querySelector('[aria-label="Edited transform"]')).toBeNull();
  });

  it('offers no Edit or Delete on built-in cards', () => {
    expect(card('polish').querySelectorAll('button')).toHaveLength(1);
  });
});

describe('selection and the overlay menu', () => {
  it('selects a card', async () => {
    await oneSync(() => press(card('email-writer').querySelector('button')!));
    expect(state()).toMatchObject({ activeEnhancementTransformId: 'email-writer', enhancementMode: 'email-writer' });
  });

  it('hiding the active transform makes Polish active', async () => {
    await press(card('fix-grammar').querySelector('button')!);
    await oneSync(() => press(menuBox('fix-grammar')));
    expect(state().activeEnhancementTransformId).toBe('polish');
    expect(menuBox('fix-grammar').checked).toBe(false);
  });

  it('hiding Polish while active leaves it active and out of the menu', async () => {
    await oneSync(() => press(menuBox('polish')));
    expect(state().activeEnhancementTransformId).toBe('polish');
    expect(state().hiddenEnhancementTransformIds).toEqual(['polish']);
    expect(menuBox('polish').checked).toBe(false);
    expect(transformsForOverlayMenu(state().enhancementTransforms, state().hiddenEnhancementTransformIds).map((t) => t.id)).not.toContain('polish');
  });

  it('shows menu membership, not the flag alone', async () => {
    useSettingsStore.setState({ hiddenEnhancementTransformIds: ['todo-list'] });
    await flush();
    expect(menuBox('todo-list').checked).toBe(false);
    expect(menuBox('email-writer').checked).toBe(true);
  });
});

describe('provider and model', () => {
  it('switching to Gemini without a key shows its fallback models and asks for a key', async () => {
    await oneSync(() => typeInto(field(page.container, 'Enhancement provider'), 'gemini'));
    expect(state().enhancementProvider).toBe('gemini');
    expect(subtitleOf('Enhancement provider')).toBe('Google Gemini');
    expect(subtitleOf('Enhancement model')).toBe('gemini-3.1-flash-lite · add a Gemini API key to fetch models');
    const options = [...field<HTMLSelectElement>(page.container, 'Enhancement model').options].map((option) => option.textContent);
    expect(options).toEqual(['Gemini 3.1 Flash Lite (Default)', 'Gemini 3.5 Flash']);
    expect(button(page.container, 'Refresh models from Gemini').disabled).toBe(true);
  });

  it('keeps a saved selection visible', async () => {
    await act(() => state().setGroqEnhancementModel('mistral-saba-24b'));
    const options = [...field<HTMLSelectElement>(page.container, 'Enhancement model').options].map((option) => option.textContent);
    expect(options.at(-1)).toBe('Mistral Saba 24B · saved selection');
  });

  it('replaces a model the provider no longer lists once the list is ready, with one sync', async () => {
    services.groq.answer(GROQ_MODELS_ROUTE, { json: { object: 'list', data: [{ id: 'llama-4-maverick', created: 2 }, { id: 'qwen-3-32b', created: 1 }] } });
    state().setApiKey('gsk_test');
    await until(() => state().groqEnhancementModel === 'llama-4-maverick', 'the replacement');
    await flush();
    expect(syncs()).toHaveLength(1);
    expect(syncs()[0].payload).toMatchObject({ groqEnhancementModel: 'llama-4-maverick' });
    expect(subtitleOf('Enhancement model')).toBe('2 models available from Groq');
  });

  it('switches automatic enhancement', async () => {
    await oneSync(() => press(field(page.container, 'Auto apply after dictation')));
    expect(state().enhancementEnabled).toBe(true);
  });
});

async function act(action: () => void) {
  const { act: reactAct } = await import('react');
  await reactAct(async () => action());
}
