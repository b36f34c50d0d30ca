// The native shortcut setters' answers for unit tests, with the native side's sentences: the
// toggle needs a modifier, the hold-to-record key may stand alone, the other five take a bare
// key only from F1 to F12, and keys outside the supported set are refused. `registered` holds
// the binding in force per command (only accepted ones replace it).
import type { HotkeyConfig } from '../hotkeys/types';
import { HOTKEY_SETTINGS } from '../hotkeys/settings';

const SUPPORTED_CODE = /^(Key[A-Z]|Digit[0-9]|F([1-9]|1[0-9]|2[0-4])|Space|Enter|Escape|Tab|Backquote|Minus|Equal|BracketLeft|BracketRight|Backslash|Semicolon|Quote|Comma|Period|Slash)$/;

export function nativeShortcutRefusal(command: string, hotkey: HotkeyConfig): string | null {
  if (!SUPPORTED_CODE.test(hotkey.code)) return `Unsupported shortcut key: ${hotkey.label}`;
  const bare = !hotkey.ctrl && !hotkey.alt && !hotkey.shift && !hotkey.meta;
  if (!bare || command === 'set_hold_record_shortcut') return null;
  if (command === 'set_toggle_shortcut') return 'Choose at least one modifier key.';
  return /^F([1-9]|1[0-2])$/.test(hotkey.code) ? null : 'Choose at least one modifier key.';
}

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
