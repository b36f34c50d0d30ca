import { afterEach, describe, expect, it, vi } from 'vitest';
import { removeFakeBridge, settle } from '../testing/fakeBridge';
import { makeRecord, readBlob, refusingStorage, seedBlob, storedIds } from '../testing/settingsFixtures';
import { BUILTIN_TRANSFORMS } from './constants';
import { memoryKeyStorage } from './protectedKeys';
import { DEFAULT_SETTINGS, createSettingsStore } from './store';
import type { EnhancementTransform, SettingsState } from './types';
import { untoldUnreadableBlobs } from './unreadableBlob';

const newStore = () => createSettingsStore({ keyStorage: memoryKeyStorage() });
const ids = (transforms: EnhancementTransform[]) => transforms.map((transform) => transform.id);
const BUILTIN_IDS = ids([...BUILTIN_TRANSFORMS]);

function userTransform(id: string, fields: Partial<EnhancementTransform> = {}): EnhancementTransform {
  return { id, name: `Mine ${id}`, description: 'd', mode: 'custom', builtin: false, prompt: `prompt ${id}`, ...fields };
}

afterEach(() => {
  window.localStorage.clear();
  removeFakeBridge();
  vi.restoreAllMocks();
});

describe('persisted blob', () => {
  it('starts from the defaults and writes version 0 without the keys on the first change', async () => {
    const store = newStore();
    expect(store.getState()).toMatchObject(DEFAULT_SETTINGS);
    await settle();
    expect(window.localStorage.getItem('quillo-store')).toBeNull();

    store.getState().setApiKey('gsk_secret_speech_key');
    store.getState().setGeminiApiKey('AIza-secret-gemini-key');
    store.getState().setThemeMode('dark');
    const text = window.localStorage.getItem('quillo-store') ?? '';
    expect(JSON.parse(text)).toMatchObject({ version: 0, state: { themeMode: 'dark', model: 'whisper-large-v3-turbo' } });
    expect(text).not.toMatch(/secret|apiKey|geminiApiKey/);
  });

  it('keeps the first 30 records that are not dismissed, without their audio', () => {
    const store = newStore();
    for (let n = 45; n >= 1; n -= 1) store.getState().addTranscription(makeRecord(n));
    for (const n of [1, 2, 3]) store.getState().dismissTranscription(`t-${n}`);

    expect(store.getState().transcriptions).toHaveLength(45);
    expect(storedIds()).toEqual(Array.from({ length: 30 }, (_, i) => `t-${i + 4}`));
    const stored = readBlob().state.transcriptions as Record<string, unknown>[];
    expect(stored.every((record) => !('audioBase64' in record) && record.audioMimeType === 'audio/wav')).toBe(true);

    const reloaded = newStore();
    expect(reloaded.getState().transcriptions.map((record) => record.id)).toEqual(storedIds());
  });

  it.each([
    ['not JSON', '{"state":', undefined],
    ['of another version', JSON.stringify({ state: { themeMode: 'dark' }, version: 1 }), undefined],
    ['without a state', JSON.stringify({ version: 0 }), undefined],
  ])('ignores a blob %s and replaces it on the next change, once it is kept aside', (_name, text) => {
    window.localStorage.setItem('quillo-store', text);
    const store = newStore();
    expect(store.getState().themeMode).toBe('light');
    store.getState().setLanguage('French');
    expect(readBlob()).toMatchObject({ version: 0, state: { themeMode: 'light', language: 'French' } });
    expect(untoldUnreadableBlobs(window.localStorage).map((entry) => entry.kept.text)).toEqual([text]);
  });

  type SetterRow = [keyof SettingsState, unknown];
  const hotkey = { label: 'Ctrl+Alt+K', code: 'KeyK', meta: false, ctrl: true, alt: true, shift: false };
  it.each<SetterRow>([
    ['enhancementMode', 'fix-grammar'],
    ['enhancementCustomPrompt', 'Answer in rhymes.'],
    ['hotkey', hotkey],
    ['holdRecordHotkey', hotkey],
    ['notesHotkey', hotkey],
    ['historyHotkey', hotkey],
    ['polishHotkey', hotkey],
    ['pasteRecentHotkey', hotkey],
    ['hideForHourHotkey', hotkey],
    ['selectedMicrophone', 'USB Mic'],
    ['analyticsEnabled', true],
  ])('writes %s as set', (field, value) => {
    const store = newStore();
    const setter = `set${field[0].toUpperCase()}${field.slice(1)}` as keyof SettingsState;
    (store.getState()[setter] as (value: unknown) => void)(value);
    expect(store.getState()[field]).toEqual(value);
    expect(readBlob().state[field]).toEqual(value);
  });

  it('keeps stored fields it does not know and writes them back', () => {
    seedBlob({ themeMode: 'dark', futureSetting: { nested: [1, 2] } });
    const store = newStore();
    expect((store.getState() as unknown as Record<string, unknown>).futureSetting).toEqual({ nested: [1, 2] });
    store.getState().setShowWordCount(false);
    expect(readBlob().state).toMatchObject({ futureSetting: { nested: [1, 2] }, themeMode: 'dark', showWordCount: false });
  });
});

describe('writes web storage refuses or cannot order', () => {
  it('writes a change storage refused together with the next one', () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const state = { refuse: false };
    const storage = refusingStorage(() => state.refuse);
    const store = createSettingsStore({ storage: () => storage, keyStorage: memoryKeyStorage() });
    const stored = vi.fn();
    store.onStored(stored);
    store.getState().setLanguage('German');
    state.refuse = true;
    store.getState().setThemeMode('dark');
    store.getState().addTranscription(makeRecord(1));
    expect(warn).toHaveBeenCalledWith(expect.stringMatching(/^\[settings\] Could not write the settings: .*The quota has been exceeded\.$/));
    expect(readBlob().state).toMatchObject({ themeMode: 'light', language: 'German', transcriptions: [] });
    expect(stored).toHaveBeenCalledTimes(1);

    state.refuse = false;
    store.getState().setShowWordCount(false);
    expect(readBlob().state).toMatchObject({ themeMode: 'dark', language: 'German', showWordCount: false });
    expect(storedIds()).toEqual(['t-1']);
    expect(stored).toHaveBeenLastCalledWith({ settings: { themeMode: 'dark', showWordCount: false }, keys: [] });
  });

  it('starts from the defaults and writes nothing while web storage cannot be read', () => {
    const unreadable = {
      getItem() {
        throw new DOMException('denied', 'SecurityError');
      },
      setItem() {
        throw new DOMException('denied', 'SecurityError');
      },
    } as unknown as Storage;
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const store = createSettingsStore({ storage: () => unreadable, keyStorage: memoryKeyStorage() });
    store.getState().setThemeMode('dark');
    expect(store.getState().themeMode).toBe('dark');
  });

  // Another window adds record 0 to the stored history.
  type Row = [string, unknown, (string | undefined)[]];
  it.each<Row>([
    ['out of time order, they are put newest first', [makeRecord(3), makeRecord(1), makeRecord(2)], ['t-0', 't-1', 't-2', 't-3']],
    ['one without a creation time, they keep their order', [makeRecord(3), { id: 'x', text: 'no time' }, makeRecord(1)], ['t-0', 't-3', 'x', 't-1']],
    ['out of time order with one without a creation time, they keep their order', [makeRecord(1), { id: 'x', text: 'no time' }, makeRecord(3), makeRecord(2)], ['t-0', 't-1', 'x', 't-3', 't-2']],
    ['that are no list, the new record stands alone', 'damaged', ['t-0']],
    ['among entries that are no record, those entries are left out', [null, makeRecord(2), 'junk', 7, makeRecord(1)], ['t-0', 't-1', 't-2']],
    ['two of one time, they keep their order', [makeRecord(2, { id: 'b' }), makeRecord(2, { id: 'a' }), makeRecord(1)], ['t-0', 't-1', 'b', 'a']],
  ])('stored records %s', (_name, records, expected) => {
    seedBlob({ transcriptions: records });
    newStore().getState().addTranscription(makeRecord(0));
    expect(storedIds()).toEqual(expected);
  });
});

describe('hydration', () => {
  const polishRow = (fields: Partial<EnhancementTransform>) => ({ ...BUILTIN_TRANSFORMS[0], ...fields });
  it.each<[string, Record<string, unknown>, Partial<SettingsState>]>([
    ['an unknown placement falls back', { overlayPlacement: 'middle' }, { overlayPlacement: 'bottom-center' }],
    ['a valid placement stays', { overlayPlacement: 'left-center' }, { overlayPlacement: 'left-center' }],
    ['a blank Groq model gives the default', { groqEnhancementModel: '   ' }, { groqEnhancementModel: 'openai/gpt-oss-120b' }],
    ['the old Mistral spelling is mended', { groqEnhancementModel: 'Mistral-Saba-24b' }, { groqEnhancementModel: 'mistral-saba-24b' }],
    ['a model loses its blanks', { groqEnhancementModel: ' llama-3 ', geminiEnhancementModel: ' gemini-x ' }, { groqEnhancementModel: 'llama-3', geminiEnhancementModel: 'gemini-x' }],
    ['a blank Gemini model gives the default', { geminiEnhancementModel: '' }, { geminiEnhancementModel: 'gemini-3.1-flash-lite' }],
    ['an empty transform list gives the built-ins', { enhancementTransforms: [] }, { enhancementTransforms: BUILTIN_TRANSFORMS.map((t) => ({ ...t })) }],
    [
      'a built-in row gets its own name back and keeps its menu flag',
      { enhancementTransforms: [polishRow({ name: 'Shiny', mode: 'custom', showInOverlayMenu: false })] },
      { enhancementTransforms: [polishRow({ showInOverlayMenu: false }), ...BUILTIN_TRANSFORMS.slice(1).map((t) => ({ ...t, showInOverlayMenu: true }))] },
    ],
    [
      'deleted and false built-in rows are dropped, user rows follow the built-ins',
      {
        enhancementTransforms: [userTransform('u1'), userTransform('ghost', { builtin: true }), userTransform('u2')],
        deletedEnhancementTransformIds: ['u2', 'u2'],
      },
      { enhancementTransforms: expect.objectContaining({ length: 6 }), deletedEnhancementTransformIds: ['u2'] },
    ],
    [
      'empty hidden ids come from the menu flags',
      { enhancementTransforms: [polishRow({ showInOverlayMenu: false }), userTransform('u1', { showInOverlayMenu: false })], hiddenEnhancementTransformIds: [] },
      { hiddenEnhancementTransformIds: ['polish', 'u1'] },
    ],
    ['unknown and repeated hidden ids are dropped', { hiddenEnhancementTransformIds: ['gone', 'todo-list', 'todo-list'] }, { hiddenEnhancementTransformIds: ['todo-list'] }],
    [
      'a hidden active transform gives polish',
      { activeEnhancementTransformId: 'fix-grammar', hiddenEnhancementTransformIds: ['fix-grammar'], enhancementMode: 'fix-grammar' },
      { activeEnhancementTransformId: 'polish', enhancementMode: 'polish', enhancementCustomPrompt: '' },
    ],
    [
      'an unknown active transform gives polish',
      { activeEnhancementTransformId: 'gone', enhancementMode: 'custom', enhancementCustomPrompt: 'old' },
      { activeEnhancementTransformId: 'polish', enhancementMode: 'polish', enhancementCustomPrompt: '' },
    ],
    [
      'mode and prompt follow the active user transform',
      { enhancementTransforms: [userTransform('u1')], activeEnhancementTransformId: 'u1', enhancementMode: 'polish', enhancementCustomPrompt: '' },
      { enhancementMode: 'custom', enhancementCustomPrompt: 'prompt u1' },
    ],
    [
      'a user row with a built-in id is dropped, a user row without a menu flag is shown',
      { enhancementTransforms: [userTransform('polish'), userTransform('u1')] },
      { enhancementTransforms: [...BUILTIN_TRANSFORMS.map((t) => ({ ...t, showInOverlayMenu: true })), { ...userTransform('u1'), showInOverlayMenu: true }] },
    ],
    [
      'ids that are no text are dropped',
      { hiddenEnhancementTransformIds: [7, 'todo-list', null], deletedEnhancementTransformIds: ['u9', null, 3] },
      { hiddenEnhancementTransformIds: ['todo-list'], deletedEnhancementTransformIds: ['u9'] },
    ],
    [
      'models that are no text give the defaults and cost no other setting',
      { groqEnhancementModel: 42, geminiEnhancementModel: null, themeMode: 'dark' },
      { groqEnhancementModel: 'openai/gpt-oss-120b', geminiEnhancementModel: 'gemini-3.1-flash-lite', themeMode: 'dark' },
    ],
    ['analytics opt-in as text does not count', { analyticsEnabled: 'true' }, { analyticsEnabled: false }],
    ['analytics opt-in as a bool counts', { analyticsEnabled: true }, { analyticsEnabled: true }],
    ['other fields are taken as they are', { themeMode: 'dark', selectedMicrophone: 'USB Mic', language: 'Klingon' }, { themeMode: 'dark', selectedMicrophone: 'USB Mic', language: 'Klingon' }],
    ['on this platform no shortcut is migrated', { historyHotkey: { label: '⌘H', code: 'KeyH', meta: true, ctrl: false, alt: false, shift: false } }, { historyHotkey: { label: '⌘H', code: 'KeyH', meta: true, ctrl: false, alt: false, shift: false } }],
  ])('%s', (_name, stored, expected) => {
    seedBlob(stored);
    expect(newStore().getState()).toMatchObject(expected);
  });

  it('keeps the stored transform list order after the built-ins', () => {
    seedBlob({ enhancementTransforms: [userTransform('u2'), BUILTIN_TRANSFORMS[3], userTransform('u1')] });
    expect(ids(newStore().getState().enhancementTransforms)).toEqual([...BUILTIN_IDS, 'u2', 'u1']);
  });
});

describe('history actions', () => {
  it.each<[string, (state: SettingsState) => void, string[]]>([
    ['deleting the only record empties the history', (s) => s.deleteTranscription('t-1'), []],
    ['deleting one record keeps the others', (s) => (s.addTranscription(makeRecord(0)), s.deleteTranscription('t-1')), ['t-0']],
    ['clearing removes every record', (s) => (s.addTranscription(makeRecord(0)), s.clearAllTranscriptions()), []],
  ])('%s, in memory and in the blob', (_name, act, expected) => {
    const store = newStore();
    store.getState().addTranscription(makeRecord(1));
    act(store.getState());
    expect(store.getState().transcriptions.map((record) => record.id)).toEqual(expected);
    expect(storedIds()).toEqual(expected);
  });


  it('ignores a record whose id is present and clears a field patched as absent', () => {
    const store = newStore();
    store.getState().addTranscription(makeRecord(1, { status: 'failed', error: 'boom' }));
    store.getState().addTranscription(makeRecord(1, { text: 'other' }));
    expect(store.getState().transcriptions.map((record) => record.text)).toEqual(['text 1']);
    store.getState().updateTranscription('t-1', { status: 'success', error: undefined, text: 'fixed' });
    expect(readBlob().state.transcriptions).toEqual([expect.not.objectContaining({ error: expect.anything() })]);
    expect(store.getState().transcriptions[0]).toMatchObject({ status: 'success', text: 'fixed' });
  });
});

describe('transform actions', () => {
  type Row = [string, (state: SettingsState) => void, (state: SettingsState) => void];
  const withUserTransform = () => {
    seedBlob({ enhancementTransforms: [...BUILTIN_TRANSFORMS, userTransform('u1')], activeEnhancementTransformId: 'u1' });
    return newStore();
  };
  it.each<Row>([
    ['selecting an unknown id makes polish active', (s) => s.selectEnhancementTransform('nope'), (s) => expect(s).toMatchObject({ activeEnhancementTransformId: 'polish', enhancementMode: 'polish', enhancementCustomPrompt: '' })],
    [
      'selecting a hidden transform shows it again and keeps its menu flag',
      (s) => {
        s.setTransformOverlayVisible('email-writer', false);
        s.selectEnhancementTransform('email-writer');
      },
      (s) => {
        expect(s).toMatchObject({ activeEnhancementTransformId: 'email-writer', enhancementMode: 'email-writer', hiddenEnhancementTransformIds: [] });
        expect(s.enhancementTransforms[2].showInOverlayMenu).toBe(false);
      },
    ],
    ['hiding the active user transform makes polish active', (s) => s.setTransformOverlayVisible('u1', false), (s) => expect(s).toMatchObject({ activeEnhancementTransformId: 'polish', hiddenEnhancementTransformIds: ['u1'] })],
    [
      'hiding polish while it is active leaves it active',
      (s) => {
        s.selectEnhancementTransform('polish');
        s.setTransformOverlayVisible('polish', false);
        s.setTransformOverlayVisible('polish', false);
      },
      (s) => expect(s).toMatchObject({ activeEnhancementTransformId: 'polish', hiddenEnhancementTransformIds: ['polish'] }),
    ],
    ['showing an unknown id changes nothing', (s) => s.setTransformOverlayVisible('nope', false), (s) => expect(s.hiddenEnhancementTransformIds).toEqual([])],
    ['adding with a blank name changes nothing', (s) => s.addCustomEnhancementTransform({ name: '  ', prompt: 'p', description: '' }), (s) => expect(ids(s.enhancementTransforms)).toEqual([...BUILTIN_IDS, 'u1'])],
    [
      'adding with a blank description saves "Custom transform", appends it and makes it active',
      (s) => s.addCustomEnhancementTransform({ name: ' New ', prompt: ' Do it ', description: ' ' }),
      (s) => {
        const added = s.enhancementTransforms.at(-1);
        expect(added).toMatchObject({ name: 'New', description: 'Custom transform', mode: 'custom', builtin: false, prompt: 'Do it', showInOverlayMenu: true });
        expect(s).toMatchObject({ activeEnhancementTransformId: added?.id, enhancementMode: 'custom', enhancementCustomPrompt: 'Do it' });
      },
    ],
    [
      'editing the active user transform changes its prompt everywhere',
      (s) => s.updateCustomEnhancementTransform('u1', { name: 'Renamed', prompt: ' New prompt ', description: '' }),
      (s) => {
        expect(s.enhancementTransforms.at(-1)).toMatchObject({ name: 'Renamed', prompt: 'New prompt', description: 'Custom transform' });
        expect(s.enhancementCustomPrompt).toBe('New prompt');
      },
    ],
    [
      'editing a user transform that is not active leaves the active prompt',
      (s) => {
        s.selectEnhancementTransform('polish');
        s.updateCustomEnhancementTransform('u1', { name: 'Renamed', prompt: 'New prompt', description: 'd' });
      },
      (s) => {
        expect(s).toMatchObject({ activeEnhancementTransformId: 'polish', enhancementCustomPrompt: '' });
        expect(s.enhancementTransforms.at(-1)).toMatchObject({ id: 'u1', name: 'Renamed', prompt: 'New prompt' });
      },
    ],
    [
      'adding a transform after a delete keeps the deleted id',
      (s) => {
        s.deleteCustomEnhancementTransform('u1');
        s.addCustomEnhancementTransform({ name: 'New', prompt: 'Do it', description: '' });
      },
      (s) => expect(s.deletedEnhancementTransformIds).toEqual(['u1']),
    ],
    [
      'deleting a user transform that is not active leaves the active one',
      (s) => {
        s.selectEnhancementTransform('email-writer');
        s.deleteCustomEnhancementTransform('u1');
      },
      (s) => expect(s).toMatchObject({ activeEnhancementTransformId: 'email-writer', enhancementMode: 'email-writer', deletedEnhancementTransformIds: ['u1'] }),
    ],
    ['editing a built-in changes nothing', (s) => s.updateCustomEnhancementTransform('polish', { name: 'X', prompt: 'Y', description: '' }), (s) => expect(s.enhancementTransforms[0].name).toBe('Polish')],
    ['editing with a blank prompt changes nothing', (s) => s.updateCustomEnhancementTransform('u1', { name: 'X', prompt: ' ', description: '' }), (s) => expect(s.enhancementTransforms.at(-1)?.name).toBe('Mine u1')],
    [
      'deleting the active user transform makes polish active and remembers the id once',
      (s) => {
        s.setTransformOverlayVisible('u1', false);
        s.selectEnhancementTransform('u1');
        s.deleteCustomEnhancementTransform('u1');
        s.deleteCustomEnhancementTransform('u1');
      },
      (s) =>
        expect(s).toMatchObject({ activeEnhancementTransformId: 'polish', deletedEnhancementTransformIds: ['u1'], hiddenEnhancementTransformIds: [], enhancementTransforms: expect.objectContaining({ length: 5 }) }),
    ],
    ['deleting a built-in changes nothing', (s) => s.deleteCustomEnhancementTransform('polish'), (s) => expect(ids(s.enhancementTransforms)).toEqual([...BUILTIN_IDS, 'u1'])],
  ])('%s', (_name, act, check) => {
    const store = withUserTransform();
    act(store.getState());
    check(store.getState());
  });
});

describe('actions that change nothing', () => {
  // Each page subscribes to the state; a new state object is a change to show.
  it.each<[string, (store: ReturnType<typeof newStore>) => void]>([
    ['updating an unknown record', (store) => store.getState().updateTranscription('t-9', { text: 'x' })],
    ['dismissing an unknown record', (store) => store.getState().dismissTranscription('t-9')],
    ['deleting an unknown record', (store) => store.getState().deleteTranscription('t-9')],
    ['adding a record whose id is present', (store) => store.getState().addTranscription(makeRecord(1, { text: 'other' }))],
    ['adding a transform with a blank name', (store) => store.getState().addCustomEnhancementTransform({ name: ' ', prompt: 'p', description: '' })],
    ['deleting a built-in transform', (store) => store.getState().deleteCustomEnhancementTransform('polish')],
    ['taking in a message that names only a key, before its read answers', (store) => store.takeStored({ settings: {}, keys: ['apiKey'] })],
  ])('leaves the state as it was after %s', (_name, act) => {
    const store = newStore();
    store.getState().addTranscription(makeRecord(1));
    const before = store.getState();
    act(store);
    expect(store.getState()).toBe(before);
  });
});
