/*
 * Translates UTF-16 and virtual-key records into an ordered list of keysym actions, without
 * touching the display. Unicode records are first joined into code points and then mapped to
 * keysyms, while virtual keys are mapped directly. The only state kept between calls is the
 * caller's pending high surrogate, so one stream of records must keep passing the same variable.
 */
#include "platform/x11/x11_keys.h"

namespace quillo::platform::x11 {

namespace {

constexpr Keysym kTab = 0xff09, kReturn = 0xff0d, kBackSpace = 0xff08, kEscape = 0xff1b, kDelete = 0xffff;
constexpr Keysym kShiftLeft = 0xffe1, kControlLeft = 0xffe3, kAltLeft = 0xffe9;
constexpr Keysym kUnicodeKeysymBase = 0x01000000;
constexpr char32_t kReplacement = 0xFFFD;

bool is_high_surrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

Keysym keysym_for_code_point(char32_t code_point) {
  switch (code_point) {
    case U'\t': return kTab;
    case U'\r':
    case U'\n': return kReturn;
    case U'\b': return kBackSpace;
    case 0x1B: return kEscape;
    case 0x7F: return kDelete;
    default: break;
  }
  if (code_point < 0x20 || (code_point >= 0x80 && code_point < 0xA0)) return 0;
  if (code_point >= 0xD800 && code_point <= 0xDFFF) return 0;
  if (code_point > 0x10FFFF) return 0;
  // U+00E9 stays 0xE9, while U+20AC becomes 0x010020AC.
  if (code_point <= 0xFF) return code_point;
  return kUnicodeKeysymBase + code_point;
}

Keysym keysym_for_virtual_key(std::uint16_t virtual_key) {
  // Letters give the lower-case keysym ('V', 0x56, gives 0x76), so a capital needs its own Shift
  // record.
  if (virtual_key >= 'A' && virtual_key <= 'Z') return virtual_key - 'A' + 'a';
  if (virtual_key >= '0' && virtual_key <= '9') return virtual_key;
  switch (virtual_key) {
    case 0x08: return kBackSpace;
    case 0x09: return kTab;
    case 0x0D: return kReturn;
    case 0x10: return kShiftLeft;
    case kControlKey: return kControlLeft;
    case 0x12: return kAltLeft;
    case 0x1B: return kEscape;
    case 0x20: return ' ';
    case 0x2E: return kDelete;
    default: return 0;
  }
}

std::vector<KeyAction> key_actions(std::span<const KeyInput> records, std::optional<char16_t>& pending_high_surrogate) {
  std::vector<KeyAction> actions;
  auto type = [&](char32_t code_point) {
    if (Keysym keysym = keysym_for_code_point(code_point)) actions.push_back({KeyAction::Kind::Type, keysym});
  };
  for (const KeyInput& record : records) {
    bool up = record.flags & kKeyUpFlag;
    if (!(record.flags & kUnicodeKeyFlag)) {
      // Even a virtual key's release ends a waiting pair; U+FFFD goes first to keep the typing
      // order.
      if (pending_high_surrogate) {
        type(kReplacement);
        pending_high_surrogate.reset();
      }
      if (Keysym keysym = keysym_for_virtual_key(record.virtual_key))
        actions.push_back({up ? KeyAction::Kind::Release : KeyAction::Kind::Press, keysym});
      continue;
    }
    // Skipped before the pending unit is looked at, so the high surrogate's own key-up does not
    // split the pair.
    if (up) continue;
    char16_t unit = record.scan;
    if (pending_high_surrogate) {
      char16_t high = *pending_high_surrogate;
      pending_high_surrogate.reset();
      if (is_low_surrogate(unit)) {
        // 0xD83D, 0xDE00: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        type(0x10000 + ((char32_t(high) - 0xD800) << 10) + (char32_t(unit) - 0xDC00));
        continue;
      }
      // No `continue` here: the current unit is still handled below, so a high surrogate then 'a'
      // types U+FFFD and 'a'.
      type(kReplacement);
    }
    if (is_high_surrogate(unit)) pending_high_surrogate = unit;
    else if (is_low_surrogate(unit)) type(kReplacement);
    else type(unit);
  }
  return actions;
}

}  // namespace quillo::platform::x11
