// The main window pushes the seven shortcuts to the native setters when it starts (in table
// order) and again whenever one of them is replaced, and reports every answer. A refused change
// must not look set: when the native side refuses a change, the store takes back the record it
// last accepted during this run, provided the refused record is still the stored one (a newer
// change wins). A refused start-up push keeps its record; the report shows the refusal. Without
// the desktop bridge there is no answer to report and nothing is taken back.
import { BridgeAbsentError, invoke as bridgeInvoke } from '../bridge';
import type { SettingsStore } from '../settings/store';
import { HOTKEY_SETTINGS, type HotkeySettingRow } from './settings';
import type { HotkeyConfig, HotkeySetting } from './types';

export type ShortcutPushOutcome =
  | { setting: HotkeySetting; hotkey: HotkeyConfig; atStartup: boolean; accepted: true }
  // `error` is the native side's sentence; `restored` is the record put back in the store, if any.
  | { setting: HotkeySetting; hotkey: HotkeyConfig; atStartup: boolean; accepted: false; error: string; restored: HotkeyConfig | null };

export interface ShortcutSyncOptions {
  onOutcome?: (outcome: ShortcutPushOutcome) => void;
  invoke?: (command: string, args: Record<string, unknown>) => Promise<unknown>;
}

export function errorSentence(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  return String(error);
}

// Pushes the stored shortcuts now and every later change; returns the function that stops.
export function syncShortcutsToBackend(store: SettingsStore, { onOutcome = () => {}, invoke = bridgeInvoke }: ShortcutSyncOptions = {}): () => void {
  let stopped = false;
  const acceptedThisRun = new Map<HotkeySetting, HotkeyConfig>();
  // A record put back after a refusal is in force natively already: no push for it.
  const restoring = new Set<HotkeyConfig>();

  const push = (row: HotkeySettingRow, hotkey: HotkeyConfig, atStartup: boolean) => {
    invoke(row.command, { hotkey }).then(
      () => {
        acceptedThisRun.set(row.setting, hotkey);
        if (!stopped) onOutcome({ setting: row.setting, hotkey, atStartup, accepted: true });
      },
      (error: unknown) => {
        if (error instanceof BridgeAbsentError || stopped) return;
        const previous = acceptedThisRun.get(row.setting) ?? null;
        const restored = !atStartup && previous && store.getState()[row.setting] === hotkey ? previous : null;
        if (restored) {
          restoring.add(restored);
          store.getState()[row.action](restored);
          restoring.delete(restored);
        }
        onOutcome({ setting: row.setting, hotkey, atStartup, accepted: false, error: errorSentence(error), restored });
      },
    );
  };

  for (const row of HOTKEY_SETTINGS) push(row, store.getState()[row.setting], true);
  const unsubscribe = store.subscribe((state, previous) => {
    for (const row of HOTKEY_SETTINGS) {
      const hotkey = state[row.setting];
      if (hotkey !== previous[row.setting] && !restoring.has(hotkey)) push(row, hotkey, false);
    }
  });
  return () => {
    stopped = true;
    unsubscribe();
  };
}
