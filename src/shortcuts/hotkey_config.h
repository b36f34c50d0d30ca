// The shortcut record the pages send, and its conversion into a binding under the three
// modifier rules.
#pragma once

#include <string>
#include <string_view>

#include "commands/json_readers.h"
#include "core/json.h"
#include "core/result.h"
#include "shortcuts/binding.h"

namespace quillo::shortcuts {

struct HotkeyConfig {
  std::string code;  // the keyboard event's physical key code, e.g. "KeyX"
  bool ctrl = false;
  bool alt = false;
  bool shift = false;
  bool meta = false;
  std::string label;  // as shown to the user; only quoted in error sentences
};

// All six keys required, strict JSON types; the six values as an array in this order are read
// too. Failures name "struct HotkeyConfig" (wrong JSON type) and "struct HotkeyConfig with 6
// elements" (an array of another length).
Result<HotkeyConfig> read_json(const OrderedJson& value, commands::Tag<HotkeyConfig>);

inline constexpr const char* kChooseModifier = "Choose at least one modifier key.";
std::string unsupported_key(std::string_view label);

enum class ModifierRule {
  Toggle,  // at least one modifier, whatever the key
  Hold,    // a bare key is fine
  Common,  // a bare key only when it is F1 to F12
};

// The key is checked before the modifiers.
Result<ShortcutBinding> convert_hotkey(const HotkeyConfig& hotkey, ModifierRule rule);

// The common rule, used by the notes, history, polish, paste-recent and hide-for-an-hour setters.
Result<ShortcutBinding> hotkey_to_binding(const HotkeyConfig& hotkey);

}  // namespace quillo::shortcuts
