// A parsed global shortcut: a set of modifiers and one of the 62 accepted keys.
#pragma once

#include <cstdint>

namespace quillo::shortcuts {

// The accepted keys, named after the keyboard event codes that stand for them.
enum class ShortcutKey : std::uint8_t {
  KeyA, KeyB, KeyC, KeyD, KeyE, KeyF, KeyG, KeyH, KeyI, KeyJ, KeyK, KeyL, KeyM,
  KeyN, KeyO, KeyP, KeyQ, KeyR, KeyS, KeyT, KeyU, KeyV, KeyW, KeyX, KeyY, KeyZ,
  Digit0, Digit1, Digit2, Digit3, Digit4, Digit5, Digit6, Digit7, Digit8, Digit9,
  F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
  Space, Enter, Escape,
  Minus, Equal, Quote, Comma, Period, Slash, Semicolon, Backquote, Backslash, BracketLeft, BracketRight,
};

// Modifier set as bit flags.
enum Modifier : std::uint8_t {
  kNoModifier = 0,
  kCtrl = 1 << 0,
  kAlt = 1 << 1,
  kShift = 1 << 2,
  kSuper = 1 << 3,
};

struct ShortcutBinding {
  std::uint8_t modifiers = kNoModifier;
  ShortcutKey key = ShortcutKey::KeyX;

  friend bool operator==(const ShortcutBinding&, const ShortcutBinding&) = default;
};

}  // namespace quillo::shortcuts
