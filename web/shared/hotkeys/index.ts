// The page side of the global shortcuts.
export * from './types';
export { detectPlatform, isMacOS, isMacPlatform } from './platform';
export {
  DEFAULT_HOTKEYS,
  HOTKEY_KEY_LABELS,
  MODIFIER_KEY_CODES,
  captureHotkey,
  formatHotkeyLabel,
  hotkeyKeyName,
  migrateMacHotkeys,
  primaryModifierLabel,
  type CaptureOptions,
  type HotkeyKeyEvent,
} from './model';
export { HOTKEY_SETTINGS, hotkeySettingOfPicker, type HotkeyPickerId, type HotkeySettingRow } from './settings';
export { startHotkeyCapture, startKeyCapture, type HotkeyCapture } from './picker';
export { errorSentence, syncShortcutsToBackend, type ShortcutPushOutcome, type ShortcutSyncOptions } from './backendSync';
