import { afterEach, describe, expect, it } from 'vitest';
import { memoryKeyStorage } from '../settings/protectedKeys';
import { createSettingsStore } from '../settings/store';
import { installFakeBridge, removeFakeBridge, settle } from '../testing/fakeBridge';
import { fakeShortcutSetters } from '../testing/fakeShortcutSetters';
import { syncShortcutsToBackend, type ShortcutPushOutcome } from './backendSync';
import { DEFAULT_HOTKEYS } from './model';
import type { HotkeyConfig } from './types';

const newStore = () => createSettingsStore({ keyStorage: memoryKeyStorage() });
const key = (label: string, code: string, modifiers: Partial<HotkeyConfig> = {}): HotkeyConfig => ({
  label,
  code,
  ctrl: false,
  alt: false,
  shift: false,
  meta: false,
  ...modifiers,
});
const CTRL_ALT_K = key('Ctrl + Alt + K', 'KeyK', { ctrl: true, alt: true });
const F5 = key('F5', 'F5');

afterEach(() => {
  localStorage.clear();
  removeFakeBridge();
});

function started(setup: (store: ReturnType<typeof newStore>) => void = () => {}) {
  const bridge = installFakeBridge();
  const native = fakeShortcutSetters();
  bridge.commands = { ...native.commands };
  const store = newStore();
  setup(store);
  const outcomes: ShortcutPushOutcome[] = [];
  const stop = syncShortcutsToBackend(store, { onOutcome: (outcome) => outcomes.push(outcome) });
  return { bridge, native, store, outcomes, stop };
}

describe('shortcut outcomes', () => {
  it('reports all seven start-up pushes as accepted with the defaults', async () => {
    const { outcomes, native } = started();
    await settle();
    expect(outcomes.map((outcome) => [outcome.setting, outcome.accepted, outcome.atStartup])).toEqual([
      ['hotkey', true, true],
      ['holdRecordHotkey', true, true],
      ['notesHotkey', true, true],
      ['historyHotkey', true, true],
      ['polishHotkey', true, true],
      ['pasteRecentHotkey', true, true],
      ['hideForHourHotkey', true, true],
    ]);
    expect(native.registered.get('set_toggle_shortcut')).toEqual(DEFAULT_HOTKEYS.hotkey);
  });

  const refusedChanges: [string, 'setHotkey' | 'setHistoryHotkey' | 'setPolishHotkey', HotkeyConfig, string][] = [
    ['F5 alone on the toggle', 'setHotkey', F5, 'Choose at least one modifier key.'],
    ['K alone on open history', 'setHistoryHotkey', key('K', 'KeyK'), 'Choose at least one modifier key.'],
    ['an arrow key with Alt', 'setPolishHotkey', key('Alt + ArrowUp', 'ArrowUp', { alt: true }), 'Unsupported shortcut key: Alt + ArrowUp'],
  ];
  it.each(refusedChanges)('%s is refused, reported with the native sentence and taken back', async (_name, action, hotkey, sentence) => {
    const { store, outcomes, bridge } = started();
    await settle();
    const before = { ...store.getState() };
    store.getState()[action](hotkey);
    await settle();
    const last = outcomes.at(-1)!;
    expect(last).toMatchObject({ accepted: false, atStartup: false, error: sentence, hotkey });
    const setting = last.setting;
    expect(store.getState()[setting]).toEqual(before[setting]);
    expect(last.accepted === false && last.restored).toEqual(before[setting]);
    // Taking back the record in force pushes nothing again.
    expect(bridge.invoked.filter((call) => call.command.startsWith('set_'))).toHaveLength(8);
  });

  it('F6 alone on hold-to-record and F2 alone on open notes are accepted', async () => {
    const { store, outcomes, native } = started();
    await settle();
    store.getState().setHoldRecordHotkey(key('Escape', 'Escape'));
    store.getState().setNotesHotkey(key('F2', 'F2'));
    await settle();
    expect(outcomes.slice(7).map((outcome) => outcome.accepted)).toEqual([true, true]);
    expect(native.registered.get('set_notes_shortcut')?.code).toBe('F2');
  });

  it('a refusal is taken back to the last record accepted in this run, not to the start-up one', async () => {
    const { store, outcomes } = started();
    await settle();
    store.getState().setHotkey(CTRL_ALT_K);
    await settle();
    store.getState().setHotkey(F5);
    await settle();
    expect(store.getState().hotkey).toEqual(CTRL_ALT_K);
    expect(outcomes.at(-1)).toMatchObject({ accepted: false, restored: CTRL_ALT_K });
  });

  it('a newer change made before the refusal arrives is kept', async () => {
    const { store, outcomes, bridge, native } = started();
    await settle();
    let answerRefusal = () => {};
    bridge.commands.set_toggle_shortcut = (args) =>
      (args.hotkey as HotkeyConfig).code === 'F5'
        ? new Promise((_resolve, reject) => (answerRefusal = () => reject('Choose at least one modifier key.')))
        : native.commands.set_toggle_shortcut(args);
    store.getState().setHotkey(F5);
    store.getState().setHotkey(CTRL_ALT_K);
    await settle();
    answerRefusal();
    await settle();
    expect(store.getState().hotkey).toEqual(CTRL_ALT_K);
    expect(outcomes.slice(7).map((outcome) => [outcome.hotkey.label, outcome.accepted])).toEqual([
      ['Ctrl + Alt + K', true],
      ['F5', false],
    ]);
    expect(outcomes.at(-1)).toMatchObject({ restored: null });
  });

  it('a refused start-up push keeps its record and shows the refusal; a later refused change has nothing to go back to', async () => {
    const { store, outcomes } = started((store) => store.getState().setHotkey(F5));
    await settle();
    expect(outcomes[0]).toMatchObject({ setting: 'hotkey', accepted: false, atStartup: true, error: 'Choose at least one modifier key.', restored: null });
    expect(store.getState().hotkey).toEqual(F5);
    store.getState().setHotkey(key('K', 'KeyK'));
    await settle();
    expect(store.getState().hotkey.code).toBe('KeyK');
  });

  it('without the desktop bridge nothing is reported and nothing taken back', async () => {
    const store = newStore();
    const outcomes: ShortcutPushOutcome[] = [];
    const stop = syncShortcutsToBackend(store, { onOutcome: (outcome) => outcomes.push(outcome) });
    store.getState().setHotkey(F5);
    await settle();
    expect(outcomes).toEqual([]);
    expect(store.getState().hotkey).toEqual(F5);
    stop();
  });

  it('answers arriving after the stop are not reported', async () => {
    const { outcomes, stop } = started();
    stop();
    await settle();
    expect(outcomes).toEqual([]);
  });
});
