// How synthetic key records become X key events: code points from UTF-16 records, the keysym
// that types each code point, and the keysyms of the virtual keys the paste sends.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/windowing.h"

namespace quillo::platform::x11 {

using Keysym = std::uint32_t;  // 0: no keysym

// The keysym that types the code point: the X keysyms of Tab, Return (for CR and LF), BackSpace,
// Escape and Delete; the code point itself for printable Latin-1; 0x01000000 + the code point
// for everything else printable. 0 for other control characters and for surrogates.
Keysym keysym_for_code_point(char32_t code_point);

// The keysym of a virtual key (Ctrl, Shift, Alt, letters, digits, Return, Tab, ...); 0 when the
// key has no X counterpart here.
Keysym keysym_for_virtual_key(std::uint16_t virtual_key);

// One X key action: a keysym typed (pressed and released) or a keysym pressed or released.
struct KeyAction {
  enum class Kind { Type, Press, Release };
  Kind kind = Kind::Type;
  Keysym keysym = 0;
  friend bool operator==(const KeyAction&, const KeyAction&) = default;
};

// Turns keyboard records into key actions. Unicode records type one code point per key-down
// (key-ups carry nothing more); a high surrogate waits for the low one that follows it, also
// across calls (`pending_high_surrogate`), and an unpaired surrogate types U+FFFD.
// Virtual-key records press and release their keysym; records without a keysym are dropped.
std::vector<KeyAction> key_actions(std::span<const KeyInput> records, std::optional<char16_t>& pending_high_surrogate);

}  // namespace quillo::platform::x11
