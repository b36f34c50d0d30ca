// The native shortcut setters' answers for unit tests. `registered` holds the binding in force
// per command (only accepted ones replace it).
import type { HotkeyConfig } from '../hotkeys/types';
import { HOTKEY_SETTINGS } from '../hotkeys/settings';
import { nativeShortcutRefusal } from './nativeShortcutRules.mjs';

export function fakeShortcutSetters(): { commands: Record<string, (args: Record<string, unknown>) => unknown>; registered: Map<string, HotkeyConfig> } {
  const registered = new Map<string, HotkeyConfig>();
  const commands = Object.fromEntries(
    HOTKEY_SETTINGS.map((row) => [
      row.command,
      (args: Record<string, unknown>) => {
        const hotkey = args.hotkey as HotkeyConfig;
        const refusal = nativeShortcutRefusal(row.command, hotkey);
        if (refusal) throw refusal;
        registered.set(row.command, hotkey);
        return null;
      },
    ]),
  );
  return { commands, registered };
}
