/*
 * Reads a shortcut record from JSON, as an object or as an array, and converts it into a binding.
 * The conversion looks up the key code, folds the four modifier flags into bits and then lets the
 * rule decide about a bare key. Each stage answers with an error instead of a partly filled value.
 */
#include "shortcuts/hotkey_config.h"

#include "commands/reader_detail.h"

namespace quillo::shortcuts {

namespace {

constexpr std::size_t kHotkeyFields = 6;

Result<HotkeyConfig> read_array_form(const OrderedJson& value) {
  // Checked first, so that the indexes 0 to 5 used below exist.
  if (value.size() != kHotkeyFields)
    return err("invalid length " + std::to_string(value.size()) + ", expected struct HotkeyConfig with 6 elements");
  HotkeyConfig hotkey;
  Status read;
  // The status starts as success and keeps the first error; later calls then do nothing, so the
  // lowest bad index is the one reported.
  auto take = [&]<class T>(std::size_t index, T& out) {
    if (!read) return;
    auto element = commands::read_as<T>(value[index]);
    if (!element) read = std::move(element).take_error();
    else out = std::move(element).value();
  };
  take(0, hotkey.code);
  take(1, hotkey.ctrl);
  take(2, hotkey.alt);
  take(3, hotkey.shift);
  take(4, hotkey.meta);
  take(5, hotkey.label);
  if (!read) return std::move(read).take_error();
  return hotkey;
}

}  // namespace

Result<HotkeyConfig> read_json(const OrderedJson& value, commands::Tag<HotkeyConfig>) {
  if (value.is_array()) return read_array_form(value);
  commands::RecordReader reader(value, "HotkeyConfig");
  HotkeyConfig hotkey;
  reader.required("code", hotkey.code)
      .required("ctrl", hotkey.ctrl)
      .required("alt", hotkey.alt)
      .required("shift", hotkey.shift)
      .required("meta", hotkey.meta)
      .required("label", hotkey.label);
  return reader.finish(std::move(hotkey));
}

std::string unsupported_key(std::string_view label) { return "Unsupported shortcut key: " + std::string(label); }

Result<ShortcutBinding> convert_hotkey(const HotkeyConfig& hotkey, ModifierRule rule) {
  std::optional<ShortcutKey> key = parse_shortcut_key(hotkey.code);
  if (!key) return err(unsupported_key(hotkey.label));
  // The flags are separate bits: ctrl and shift give 1 | 4 = 5, and meta sets the Super bit, 8.
  std::uint8_t modifiers = (hotkey.ctrl ? kCtrl : 0) | (hotkey.alt ? kAlt : 0) | (hotkey.shift ? kShift : 0) |
                           (hotkey.meta ? kSuper : 0);
  if (modifiers == kNoModifier) {
    // A bare F5 passes under Hold and Common but not under Toggle; a bare KeyX passes under Hold
    // alone.
    bool bare_key_allowed = rule == ModifierRule::Hold || (rule == ModifierRule::Common && is_function_key(*key));
    if (!bare_key_allowed) return err(kChooseModifier);
  }
  return ShortcutBinding{modifiers, *key};
}

Result<ShortcutBinding> hotkey_to_binding(const HotkeyConfig& hotkey) {
  return convert_hotkey(hotkey, ModifierRule::Common);
}

}  // namespace quillo::shortcuts
