// The page's shortcut records: per-platform defaults, capture from a key press, labels, and the
// one-time replacement of old macOS defaults.
import { detectPlatform, isMacPlatform } from './platform';
import type { HotkeyConfig, HotkeySetting, Platform } from './types';

type Modifiers = Pick<HotkeyConfig, 'ctrl' | 'alt' | 'shift' | 'meta'>;

function record(label: string, code: string, modifiers: Partial<Modifiers> = {}): HotkeyConfig {
  return { label, code, ctrl: false, alt: false, shift: false, meta: false, ...modifiers };
}

export function defaultHotkeysFor(mac: boolean): Readonly<Record<HotkeySetting, HotkeyConfig>> {
  if (mac) {
    return {
      hotkey: record('⌘X', 'KeyX', { meta: true }),
      holdRecordHotkey: record('F6', 'F6'),
      notesHotkey: record('⌘⇧N', 'KeyN', { shift: true, meta: true }),
      historyHotkey: record('⌃⌘H', 'KeyH', { ctrl: true, meta: true }),
      polishHotkey: record('⌃⌘P', 'KeyP', { ctrl: true, meta: true }),
      pasteRecentHotkey: record('⌃⌘V', 'KeyV', { ctrl: true, meta: true }),
      hideForHourHotkey: record('⌃⌘⇧H', 'KeyH', { ctrl: true, shift: true, meta: true }),
    };
  }
  return {
    hotkey: record('Alt + X', 'KeyX', { alt: true }),
    holdRecordHotkey: record('F6', 'F6'),
    notesHotkey: record('Alt + N', 'KeyN', { alt: true }),
    historyHotkey: record('Alt + H', 'KeyH', { alt: true }),
    polishHotkey: record('Alt + P', 'KeyP', { alt: true }),
    pasteRecentHotkey: record('Alt + V', 'KeyV', { alt: true }),
    hideForHourHotkey: record('Alt + Shift + H', 'KeyH', { alt: true, shift: true }),
  };
}

// Chosen once, when the module loads.
export const DEFAULT_HOTKEYS = defaultHotkeysFor(isMacPlatform());

export const MODIFIER_KEY_CODES: readonly string[] = [
  'AltLeft',
  'AltRight',
  'ControlLeft',
  'ControlRight',
  'ShiftLeft',
  'ShiftRight',
  'MetaLeft',
  'MetaRight',
];

export const HOTKEY_KEY_LABELS: Readonly<Record<string, string>> = {
  Space: 'Space',
  Enter: 'Enter',
  Backquote: '`',
  Minus: '-',
  Equal: '=',
  BracketLeft: '[',
  BracketRight: ']',
  Backslash: '\\',
  Semicolon: ';',
  Quote: "'",
  Comma: ',',
  Period: '.',
  Slash: '/',
};

export function hotkeyKeyName(code: string): string {
  if (code.startsWith('Key')) return code.slice(3);
  if (code.startsWith('Digit')) return code.slice(5);
  if (code.startsWith('F')) return code;
  return Object.hasOwn(HOTKEY_KEY_LABELS, code) ? HOTKEY_KEY_LABELS[code] : code;
}

function labelOn(platform: Platform, modifiers: Modifiers, keyName: string): string {
  if (platform === 'macos') {
    const symbols = [modifiers.ctrl && '⌃', modifiers.alt && '⌥', modifiers.shift && '⇧', modifiers.meta && '⌘'];
    return symbols.filter(Boolean).join('') + keyName;
  }
  const words = [
    modifiers.ctrl && 'Ctrl',
    modifiers.alt && 'Alt',
    modifiers.shift && 'Shift',
    modifiers.meta && (platform === 'linux' ? 'Super' : 'Win'),
  ];
  return [...words.filter(Boolean), keyName].join(' + ');
}

export function formatHotkeyLabel(modifiers: Modifiers, keyName: string): string {
  return labelOn(detectPlatform(), modifiers, keyName);
}

export function primaryModifierLabel(): string {
  return detectPlatform() === 'macos' ? '⌘' : 'Ctrl';
}

export type HotkeyKeyEvent = Pick<KeyboardEvent, 'code' | 'ctrlKey' | 'altKey' | 'shiftKey' | 'metaKey'>;

export interface CaptureOptions {
  allowSingleKey?: boolean;
}

// The record for a key press, or null when the press does not complete a shortcut. Codes
// beginning with "F" may stand alone; Shift counts as a modifier. No key list applies here: the
// native side refuses the keys it cannot register.
export function captureHotkey(event: HotkeyKeyEvent, options: CaptureOptions = {}): HotkeyConfig | null {
  if (MODIFIER_KEY_CODES.includes(event.code)) return null;
  const modifiers = { ctrl: event.ctrlKey, alt: event.altKey, shift: event.shiftKey, meta: event.metaKey };
  const anyModifier = modifiers.ctrl || modifiers.alt || modifiers.shift || modifiers.meta;
  if (!anyModifier && !event.code.startsWith('F') && !options.allowSingleKey) return null;
  return { label: formatHotkeyLabel(modifiers, hotkeyKeyName(event.code)), code: event.code, ...modifiers };
}

type MigratedSetting = 'historyHotkey' | 'polishHotkey' | 'pasteRecentHotkey' | 'hideForHourHotkey';

const OLD_MAC_DEFAULTS: readonly { setting: MigratedSetting; code: string; shift: boolean }[] = [
  { setting: 'historyHotkey', code: 'KeyH', shift: false },
  { setting: 'polishHotkey', code: 'KeyP', shift: false },
  { setting: 'pasteRecentHotkey', code: 'KeyV', shift: false },
  { setting: 'hideForHourHotkey', code: 'KeyH', shift: true },
];

function isOldMacDefault(value: unknown, code: string, shift: boolean): boolean {
  if (typeof value !== 'object' || value === null) return false;
  const stored = value as Partial<Record<keyof HotkeyConfig, unknown>>;
  return stored.code === code && stored.meta === true && !stored.ctrl && !stored.alt && stored.shift === shift;
}

// The replacements for stored shortcuts that still hold the old single-modifier macOS defaults;
// none on other platforms. The label is not compared.
export function migrateMacHotkeys(stored: Partial<Record<HotkeySetting, unknown>>): Partial<Record<HotkeySetting, HotkeyConfig>> {
  const replacements: Partial<Record<HotkeySetting, HotkeyConfig>> = {};
  if (!isMacPlatform()) return replacements;
  for (const old of OLD_MAC_DEFAULTS) {
    if (isOldMacDefault(stored[old.setting], old.code, old.shift)) replacements[old.setting] = DEFAULT_HOTKEYS[old.setting];
  }
  return replacements;
}
