// The main window pushes the seven shortcuts to the native setters when its root view mounts (in
// table order) and again whenever one of them is replaced. The page never learns whether the
// native side took a shortcut: a rejection is dropped and the stored record stays.
import { invoke } from '../bridge';
import type { SettingsStore } from '../settings/store';
import { HOTKEY_SETTINGS, type HotkeySettingRow } from './settings';
import type { HotkeyConfig } from './types';

function push(row: HotkeySettingRow, hotkey: HotkeyConfig): void {
  invoke(row.command, { hotkey }).catch(() => {});
}

// Returns the function that stops pushing (for the view's unmount).
export function syncShortcutsToBackend(store: SettingsStore): () => void {
  for (const row of HOTKEY_SETTINGS) push(row, store.getState()[row.setting]);
  return store.subscribe((state, previous) => {
    for (const row of HOTKEY_SETTINGS) if (state[row.setting] !== previous[row.setting]) push(row, state[row.setting]);
  });
}
