// The label a shortcut shows in the overlay, in this platform's words.
import { formatHotkeyLabel, hotkeyKeyName, type HotkeyConfig } from '../shared/hotkeys';

export function hotkeyText(config: HotkeyConfig): string {
  return formatHotkeyLabel(config, hotkeyKeyName(config.code));
}
