import { afterEach, describe, expect, it } from 'vitest';
import { memoryKeyStorage } from '../settings/protectedKeys';
import { createSettingsStore } from '../settings/store';
import { installFakeBridge, removeFakeBridge, settle } from '../testing/fakeBridge';
import { syncShortcutsToBackend } from './backendSync';
import { DEFAULT_HOTKEYS } from './model';
import { startHotkeyCapture } from './picker';

const newStore = () => createSettingsStore({ keyStorage: memoryKeyStorage() });

function press(code: string, modifiers: KeyboardEventInit = {}): KeyboardEvent {
  const event = new KeyboardEvent('keydown', { code, bubbles: true, cancelable: true, ...modifiers });
  document.body.dispatchEvent(event);
  return event;
}

afterEach(() => {
  window.localStorage.clear();
  removeFakeBridge();
});

describe('shortcut picker', () => {
  it('swallows every key press until one completes a shortcut, then stores it and stops listening', () => {
    const store = newStore();
    const reachedPage: string[] = [];
    document.body.addEventListener('keydown', (event) => reachedPage.push(event.code));
    const captured: string[] = [];
    startHotkeyCapture(store, 'dictation', (record) => captured.push(record.label));

    for (const [code, modifiers] of [['Escape', {}], ['Tab', {}], ['ShiftLeft', { shiftKey: true }], ['KeyA', {}]] as const) {
      expect(press(code, modifiers).defaultPrevented).toBe(true);
    }
    expect(store.getState().hotkey).toEqual(DEFAULT_HOTKEYS.hotkey);

    press('KeyK', { ctrlKey: true, shiftKey: true });
    expect(store.getState().hotkey).toEqual({ label: 'Ctrl + Shift + K', code: 'KeyK', ctrl: true, alt: false, shift: true, meta: false });
    expect(captured).toEqual(['Ctrl + Shift + K']);
    expect(reachedPage).toEqual([]);

    expect(press('KeyB').defaultPrevented).toBe(false);
    expect(reachedPage).toEqual(['KeyB']);
  });

  it('takes a bare key in the hold-to-record picker only, and ends without a change when stopped', () => {
    const store = newStore();
    startHotkeyCapture(store, 'hold-record');
    press('Escape');
    expect(store.getState().holdRecordHotkey).toMatchObject({ label: 'Escape', code: 'Escape', ctrl: false });

    const capture = startHotkeyCapture(store, 'history');
    capture.stop();
    expect(press('KeyH', { altKey: true }).defaultPrevented).toBe(false);
    expect(store.getState().historyHotkey).toEqual(DEFAULT_HOTKEYS.historyHotkey);
  });
});

describe('syncShortcutsToBackend', () => {
  it('pushes the seven shortcuts in table order, then each one that is replaced, dropping rejections', async () => {
    const bridge = installFakeBridge();
    const accepted = () => null;
    bridge.commands = {
      set_toggle_shortcut: accepted,
      set_hold_record_shortcut: accepted,
      set_notes_shortcut: accepted,
      set_history_shortcut: () => {
        throw 'Unsupported shortcut key: Ctrl + ArrowUp';
      },
      set_polish_shortcut: accepted,
      set_paste_recent_shortcut: accepted,
      set_hide_for_hour_shortcut: accepted,
    };
    const store = newStore();
    const shortcutCalls = () => bridge.invoked.filter((call) => call.command.startsWith('set_'));

    const stop = syncShortcutsToBackend(store);
    await settle();
    expect(shortcutCalls().map((call) => call.command)).toEqual([
      'set_toggle_shortcut',
      'set_hold_record_shortcut',
      'set_notes_shortcut',
      'set_history_shortcut',
      'set_polish_shortcut',
      'set_paste_recent_shortcut',
      'set_hide_for_hour_shortcut',
    ]);
    expect(shortcutCalls()[0].args).toEqual({ hotkey: DEFAULT_HOTKEYS.hotkey });

    const arrow = { label: 'Ctrl + ArrowUp', code: 'ArrowUp', ctrl: true, alt: false, shift: false, meta: false };
    store.getState().setHistoryHotkey(arrow);
    store.getState().setThemeMode('dark');
    await settle();
    expect(shortcutCalls().slice(7)).toEqual([{ command: 'set_history_shortcut', args: { hotkey: arrow } }]);
    expect(store.getState().historyHotkey).toEqual(arrow);

    store.getState().resetStore();
    await settle();
    expect(shortcutCalls()).toHaveLength(15);

    stop();
    store.getState().setNotesHotkey(arrow);
    await settle();
    expect(shortcutCalls()).toHaveLength(15);
  });
});
