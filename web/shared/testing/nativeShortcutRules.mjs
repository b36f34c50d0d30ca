// The native shortcut setters' refusals, with the native side's sentences, for the fake bridges of
// the unit and browser tests: the toggle needs a modifier, the hold-to-record key may stand alone,
// the other five take a bare key only from F1 to F12, and keys outside the supported set are
// refused. Self-contained, so a browser test can hand its source to an init script.
export function nativeShortcutRefusal(command, hotkey) {
  const supported = /^(Key[A-Z]|Digit[0-9]|F([1-9]|1[0-9]|2[0-4])|Space|Enter|Escape|Tab|Backquote|Minus|Equal|BracketLeft|BracketRight|Backslash|Semicolon|Quote|Comma|Period|Slash)$/;
  if (!supported.test(hotkey.code)) return `Unsupported shortcut key: ${hotkey.label}`;
  const bare = !hotkey.ctrl && !hotkey.alt && !hotkey.shift && !hotkey.meta;
  if (!bare || command === 'set_hold_record_shortcut') return null;
  if (command === 'set_toggle_shortcut') return 'Choose at least one modifier key.';
  return /^F([1-9]|1[0-2])$/.test(hotkey.code) ? null : 'Choose at least one modifier key.';
}
