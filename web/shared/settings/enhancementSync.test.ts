import { afterEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge, removeFakeBridge, settle, type FakeBridge } from '../testing/fakeBridge';
import { seedBlob } from '../testing/settingsFixtures';
import { BUILTIN_TRANSFORMS } from './constants';
import { ENHANCEMENT_SYNC_EVENT, buildEnhancementSyncPayload, createEnhancementSync, makeWindowSourceId } from './enhancementSync';
import { createSettingsStore, type SettingsStore } from './store';
import type { EnhancementSyncPayload, EnhancementTransform, SettingsState } from './types';

const GEMINI_KEY = 'AIzaSyGeminiSECRETvalue42';
const mine = (id: string): EnhancementTransform => ({ id, name: id, description: 'd', mode: 'custom', builtin: false, prompt: `p ${id}`, showInOverlayMenu: true });

interface OpenWindow {
  store: SettingsStore;
  sync: ReturnType<typeof createEnhancementSync>;
  stop: () => void;
}

function openWindow(): OpenWindow {
  const store = createSettingsStore();
  const sync = createEnhancementSync(store);
  return { store, sync, stop: sync.listenForEnhancementSync() };
}

let bridge: FakeBridge;

afterEach(() => {
  window.localStorage.clear();
  removeFakeBridge();
  vi.restoreAllMocks();
});

function payloadFrom(state: SettingsState, fields: Partial<EnhancementSyncPayload>): EnhancementSyncPayload {
  return { ...buildEnhancementSyncPayload(state, 'other-window'), ...fields };
}

describe('enhancement sync', () => {
  // The receiver holds user transforms u1 and u2 and has deleted u0.
  type Row = [string, (receiver: SettingsState) => Partial<EnhancementSyncPayload>, Partial<SettingsState>];
  it.each<Row>([
    [
      'a payload that lacks a deleted id cannot bring the transform back',
      (r) => ({ enhancementTransforms: [...r.enhancementTransforms, mine('u0')], deletedEnhancementTransformIds: [] }),
      { deletedEnhancementTransformIds: ['u0'], enhancementTransforms: [...BUILTIN_TRANSFORMS, mine('u1'), mine('u2')].map((t) => ({ ...t, showInOverlayMenu: true })) },
    ],
    [
      'a payload without a user transform removes it without marking it deleted',
      (r) => ({ enhancementTransforms: r.enhancementTransforms.filter((t) => t.id !== 'u2') }),
      { deletedEnhancementTransformIds: ['u0'], enhancementTransforms: expect.objectContaining({ length: 6 }) },
    ],
    [
      'an active transform among the hidden ids gives polish',
      () => ({ activeEnhancementTransformId: 'u1', hiddenEnhancementTransformIds: ['u1'], enhancementMode: 'custom' }),
      { activeEnhancementTransformId: 'polish', enhancementMode: 'polish', hiddenEnhancementTransformIds: ['u1'] },
    ],
    ['a blank Groq model gives the default', () => ({ groqEnhancementModel: '  ' }), { groqEnhancementModel: 'openai/gpt-oss-120b' }],
    [
      'mode and prompt come from the active transform, not from the payload',
      () => ({ activeEnhancementTransformId: 'u2', enhancementMode: 'todo-list', enhancementCustomPrompt: 'wrong' }),
      { activeEnhancementTransformId: 'u2', enhancementMode: 'custom', enhancementCustomPrompt: 'p u2' },
    ],
    [
      'switch, provider, Gemini model and key are taken over',
      () => ({ enhancementEnabled: true, enhancementProvider: 'gemini', geminiEnhancementModel: ' gemini-3.5-flash ', geminiApiKey: GEMINI_KEY }),
      { enhancementEnabled: true, enhancementProvider: 'gemini', geminiEnhancementModel: 'gemini-3.5-flash', geminiApiKey: GEMINI_KEY },
    ],
    ['an empty transform list gives the built-ins', () => ({ enhancementTransforms: [] }), { enhancementTransforms: BUILTIN_TRANSFORMS.map((t) => ({ ...t })) }],
  ])('%s', async (_name, fields, expected) => {
    bridge = installFakeBridge();
    seedBlob({ enhancementTransforms: [...BUILTIN_TRANSFORMS, mine('u1'), mine('u2')], deletedEnhancementTransformIds: ['u0'], themeMode: 'dark' });
    const receiver = openWindow();
    await settle();
    await bridge.emittedVia(ENHANCEMENT_SYNC_EVENT, payloadFrom(receiver.store.getState(), fields(receiver.store.getState())));
    expect(receiver.store.getState()).toMatchObject({ ...expected, themeMode: 'dark' });
  });

  it('carries the twelve keys from one window to the others and leaves the sender as it was', async () => {
    bridge = installFakeBridge({ apiKey: 'gsk_speechSECRET', geminiApiKey: GEMINI_KEY });
    const main = openWindow();
    const notes = openWindow();
    await settle();
    const writes = vi.spyOn(Storage.prototype, 'setItem');

    main.sync.applyAndBroadcast(() => {
      main.store.getState().addCustomEnhancementTransform({ name: 'Shout', prompt: 'Upper case', description: '' });
      main.store.getState().setEnhancementEnabled(true);
    });
    await settle();

    expect(bridge.emitted).toHaveLength(1);
    const payload = bridge.emitted[0].payload as EnhancementSyncPayload;
    expect(Object.keys(payload)).toEqual([
      'sourceId',
      'enhancementTransforms',
      'activeEnhancementTransformId',
      'hiddenEnhancementTransformIds',
      'deletedEnhancementTransformIds',
      'enhancementEnabled',
      'enhancementProvider',
      'groqEnhancementModel',
      'geminiEnhancementModel',
      'geminiApiKey',
      'enhancementMode',
      'enhancementCustomPrompt',
    ]);
    expect(payload).toMatchObject({ sourceId: main.sync.sourceId, geminiApiKey: GEMINI_KEY, enhancementMode: 'custom' });
    expect(JSON.stringify(payload)).not.toContain('gsk_');
    const created = main.store.getState().activeEnhancementTransformId;
    expect(notes.store.getState()).toMatchObject({ activeEnhancementTransformId: created, enhancementEnabled: true, enhancementCustomPrompt: 'Upper case' });
    // Two actions in main; notes took the change in without writing it again, and main's own
    // message made no write.
    expect(writes).toHaveBeenCalledTimes(2);
  });

  it('holds a broadcast back until the window has read its Gemini key', async () => {
    bridge = installFakeBridge({ geminiApiKey: GEMINI_KEY });
    const notes = openWindow();
    await settle();
    const release = bridge.holdKeyReads();
    const overlay = openWindow();

    overlay.sync.applyAndBroadcast(() => overlay.store.getState().selectEnhancementTransform('todo-list'));
    overlay.sync.applyAndBroadcast(() => overlay.store.getState().setEnhancementEnabled(true));
    await settle();
    expect(bridge.emitted).toEqual([]);

    release();
    await settle();
    expect(bridge.emitted).toHaveLength(1);
    expect(bridge.emitted[0].payload).toMatchObject({ geminiApiKey: GEMINI_KEY, activeEnhancementTransformId: 'todo-list', enhancementEnabled: true });
    expect(notes.store.getState()).toMatchObject({ geminiApiKey: GEMINI_KEY, activeEnhancementTransformId: 'todo-list', enhancementEnabled: true });
    expect(bridge.protectedKeys.get('geminiApiKey')).toBe(GEMINI_KEY);
  });

  it('reads the Gemini key again for a held-back broadcast when the first read failed', async () => {
    bridge = installFakeBridge({ geminiApiKey: GEMINI_KEY });
    const notes = openWindow();
    await settle();
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    bridge.failKeyReads = true;
    const overlay = openWindow();
    await settle();

    overlay.sync.applyAndBroadcast(() => overlay.store.getState().selectEnhancementTransform('todo-list'));
    await settle();
    expect(bridge.emitted).toEqual([]);

    bridge.failKeyReads = false;
    overlay.sync.applyAndBroadcast(() => overlay.store.getState().setEnhancementEnabled(true));
    await settle();
    expect(bridge.emitted).toHaveLength(1);
    expect(bridge.emitted[0].payload).toMatchObject({ geminiApiKey: GEMINI_KEY, activeEnhancementTransformId: 'todo-list', enhancementEnabled: true });
    expect(notes.store.getState()).toMatchObject({ geminiApiKey: GEMINI_KEY, activeEnhancementTransformId: 'todo-list', enhancementEnabled: true });
  });

  it('sends no empty key when a held-back window takes in another window\'s payload', async () => {
    bridge = installFakeBridge({ geminiApiKey: GEMINI_KEY });
    const main = openWindow();
    await settle();
    const release = bridge.holdKeyReads();
    const overlay = openWindow();
    overlay.sync.applyAndBroadcast(() => overlay.store.getState().selectEnhancementTransform('todo-list'));

    // The payload brings the overlay its key before its own read has answered.
    main.sync.applyAndBroadcast(() => main.store.getState().setEnhancementProvider('gemini'));
    release();
    await settle();

    for (const { payload } of bridge.emitted) expect(payload).toMatchObject({ geminiApiKey: GEMINI_KEY });
    expect(main.store.getState()).toMatchObject({ geminiApiKey: GEMINI_KEY, enhancementProvider: 'gemini' });
    expect(overlay.store.getState()).toMatchObject({ geminiApiKey: GEMINI_KEY, enhancementProvider: 'gemini' });
    expect(bridge.protectedKeys.get('geminiApiKey')).toBe(GEMINI_KEY);
  });

  it('leaves the other windows as they were when the emit fails', async () => {
    bridge = installFakeBridge();
    const main = openWindow();
    const notes = openWindow();
    await settle();
    bridge.failEmits = true;
    main.sync.applyAndBroadcast(() => main.store.getState().setEnhancementProvider('gemini'));
    await settle();
    expect(main.store.getState().enhancementProvider).toBe('gemini');
    expect(notes.store.getState().enhancementProvider).toBe('groq');
  });

  // A late echo of this window's own message would undo what it changed since; a malformed
  // message from another build must not break the listener.
  it.each<[string, (own: string, state: SettingsState) => unknown]>([
    ['this window\'s own id', (own, state) => ({ ...buildEnhancementSyncPayload(state, own), enhancementEnabled: false, enhancementProvider: 'groq' })],
    ['no payload', () => null],
    ['a payload that is no record', () => 'enhancement'],
  ])('takes nothing from a message with %s', async (_name, message) => {
    bridge = installFakeBridge();
    const window = openWindow();
    await settle();
    window.sync.applyAndBroadcast(() => {
      window.store.getState().setEnhancementProvider('gemini');
      window.store.getState().setEnhancementEnabled(true);
    });
    await settle();
    await bridge.emittedVia(ENHANCEMENT_SYNC_EVENT, message(window.sync.sourceId, window.store.getState()));
    expect(window.store.getState()).toMatchObject({ enhancementEnabled: true, enhancementProvider: 'gemini' });
  });

  // A page on the program's own scheme may lack randomUUID; the windows must still tell their
  // own messages from each other's.
  it.each([
    ['no crypto at all', undefined],
    ['crypto without randomUUID', {}],
  ])('gives every window its own id with %s', (_name, crypto) => {
    vi.stubGlobal('crypto', crypto);
    try {
      const ids = Array.from({ length: 20 }, () => makeWindowSourceId());
      expect(new Set(ids).size).toBe(20);
    } finally {
      vi.unstubAllGlobals();
    }
  });

  it('removes a listener whose registration was still under way', async () => {
    bridge = installFakeBridge();
    const window = openWindow();
    window.stop();
    await settle();
    expect(bridge.listenerCount(ENHANCEMENT_SYNC_EVENT)).toBe(0);
  });
});
