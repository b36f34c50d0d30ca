// A parsed global shortcut: a set of modifiers and one of the 62 accepted keys.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "framework/hotkeys.h"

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

inline constexpr std::size_t kShortcutKeyCount = 62;

// The keyboard event code of each key, in the order of the enum.
inline constexpr std::array<std::string_view, kShortcutKeyCount> kShortcutKeyCodes{
    "KeyA",   "KeyB",   "KeyC",   "KeyD",   "KeyE",   "KeyF",      "KeyG",      "KeyH",        "KeyI",
    "KeyJ",   "KeyK",   "KeyL",   "KeyM",   "KeyN",   "KeyO",      "KeyP",      "KeyQ",        "KeyR",
    "KeyS",   "KeyT",   "KeyU",   "KeyV",   "KeyW",   "KeyX",      "KeyY",      "KeyZ",        "Digit0",
    "Digit1", "Digit2", "Digit3", "Digit4", "Digit5", "Digit6",    "Digit7",    "Digit8",      "Digit9",
    "F1",     "F2",     "F3",     "F4",     "F5",     "F6",        "F7",        "F8",          "F9",
    "F10",    "F11",    "F12",    "Space",  "Enter",  "Escape",    "Minus",     "Equal",       "Quote",
    "Comma",  "Period", "Slash",  "Semicolon", "Backquote", "Backslash", "BracketLeft", "BracketRight",
};

constexpr std::string_view key_code(ShortcutKey key) { return kShortcutKeyCodes[static_cast<std::size_t>(key)]; }

// The key whose code equals the text exactly (case and blanks count), else none.
constexpr std::optional<ShortcutKey> parse_shortcut_key(std::string_view code) {
  for (std::size_t i = 0; i < kShortcutKeyCount; ++i)
    if (kShortcutKeyCodes[i] == code) return static_cast<ShortcutKey>(i);
  return std::nullopt;
}

constexpr bool is_function_key(ShortcutKey key) { return key >= ShortcutKey::F1 && key <= ShortcutKey::F12; }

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

// The toggle slot always holds a binding, which need not be registered: its initial Alt+X
// stays there when neither start-up choice could be registered.
struct ToggleSlot {
  ShortcutBinding binding;
  bool registered = false;

  friend bool operator==(const ToggleSlot&, const ToggleSlot&) = default;
};

// The chord the hotkey service grabs for the binding.
inline framework::KeyChord to_key_chord(const ShortcutBinding& binding) {
  std::uint8_t modifiers = 0;
  if (binding.modifiers & kCtrl) modifiers |= framework::kChordCtrl;
  if (binding.modifiers & kAlt) modifiers |= framework::kChordAlt;
  if (binding.modifiers & kShift) modifiers |= framework::kChordShift;
  if (binding.modifiers & kSuper) modifiers |= framework::kChordSuper;
  return {modifiers, std::string(key_code(binding.key))};
}

// "Ctrl+Alt+Shift+Super+X": modifiers in this order, then the key, joined by "+".
inline std::string binding_name(const ShortcutBinding& binding) { return framework::chord_name(to_key_chord(binding)); }

}  // namespace quillo::shortcuts
