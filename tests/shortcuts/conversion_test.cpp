// The accepted keys, the shortcut record's strict reader and its conversion under the three
// modifier rules.
#include <gtest/gtest.h>

#include <set>

#include "program/program_commands.h"
#include "framework/testing/testing_app.h"
#include "shortcuts/hotkey_config.h"
#include "shortcuts/slots.h"

namespace quillo::shortcuts {
namespace {

using Json = OrderedJson;

TEST(ShortcutKeys, SixtyTwoDistinctCodesEachParsingToItsKey) {
  // A set drops duplicates, so its size equals the table's only if no code occurs twice.
  std::set<std::string_view> codes(kShortcutKeyCodes.begin(), kShortcutKeyCodes.end());
  EXPECT_EQ(codes.size(), 62u);
  // The position in the table is the enum value. A key added to one has to be added at the same
  // place in the other, or this loop fails from that index on.
  for (std::size_t i = 0; i < kShortcutKeyCount; ++i)
    EXPECT_EQ(parse_shortcut_key(kShortcutKeyCodes[i]), static_cast<ShortcutKey>(i)) << kShortcutKeyCodes[i];
  EXPECT_EQ(parse_shortcut_key("Digit7"), ShortcutKey::Digit7);
  EXPECT_EQ(parse_shortcut_key("BracketRight"), ShortcutKey::BracketRight);
  // Matching is exact: other letter case or a stray space is refused, and so are real key codes
  // outside the table, such as Tab or F13.
  for (const char* refused : {"keyx", "KEYX", " KeyX", "KeyX ", "", "F13", "F24", "ArrowUp", "Tab", "Backspace",
                              "Delete", "Home", "PageDown", "CapsLock", "Numpad1", "ContextMenu", "IntlBackslash",
                              "MediaPlayPause", "F0"})
    EXPECT_EQ(parse_shortcut_key(refused), std::nullopt) << '"' << refused << '"';
}

// The order is Ctrl, Alt, Shift, Super, however the bits were combined: kShift | kAlt with KeyH
// gives "Alt+Shift+H". Letters and digits lose their "Key" or "Digit" prefix.
TEST(ShortcutBindings, NamesListModifiersInFixedOrder) {
  EXPECT_EQ(binding_name({kAlt, ShortcutKey::KeyX}), "Alt+X");
  EXPECT_EQ(binding_name({kCtrl | kAlt, ShortcutKey::Space}), "Ctrl+Alt+Space");
  EXPECT_EQ(binding_name({kShift | kAlt, ShortcutKey::KeyH}), "Alt+Shift+H");
  EXPECT_EQ(binding_name({kSuper | kShift | kAlt | kCtrl, ShortcutKey::Digit1}), "Ctrl+Alt+Shift+Super+1");
  EXPECT_EQ(binding_name({kNoModifier, ShortcutKey::F6}), "F6");
  EXPECT_EQ(binding_name({kNoModifier, ShortcutKey::Escape}), "Escape");
}

// Spreads the modifier bits over the record's four flags, in the order ctrl, alt, shift, meta.
// kCtrl | kAlt, for example, sets the first two, and kSuper ends up in meta.
HotkeyConfig hotkey(std::string code, std::uint8_t modifiers, std::string label = "the label") {
  return {std::move(code), (modifiers & kCtrl) != 0, (modifiers & kAlt) != 0, (modifiers & kShift) != 0,
          (modifiers & kSuper) != 0, std::move(label)};
}

// What one record gives under each rule: a binding's name, or the sentence.
struct ConversionCase {
  const char* what;
  HotkeyConfig record;
  // The expected outcome under each modifier rule, binding names and error sentences alike.
  std::string toggle, hold, common;
};

TEST(ConvertHotkey, EachRuleAndEachCase) {
  const std::string kModifier = kChooseModifier;
  // The rules differ only for a key without modifiers. Toggle refuses it, Hold takes it, and
  // Common takes a function key but not a letter or Escape: bare F6 fails only under Toggle, while
  // bare KeyA passes only under Hold. An unsupported key is reported before the modifier is looked
  // at, and the sentence quotes the record's label, not its code.
  const ConversionCase cases[] = {
      {"Alt+X", hotkey("KeyX", kAlt, "Alt + X"), "Alt+X", "Alt+X", "Alt+X"},
      {"bare F6", hotkey("F6", kNoModifier, "F6"), kModifier, "F6", "F6"},
      {"bare F1 and F12", hotkey("F12", kNoModifier), kModifier, "F12", "F12"},
      {"bare letter", hotkey("KeyA", kNoModifier), kModifier, "A", kModifier},
      {"bare Escape", hotkey("Escape", kNoModifier), kModifier, "Escape", kModifier},
      {"arrow with Ctrl", hotkey("ArrowUp", kCtrl, "Ctrl + ↑"), "Unsupported shortcut key: Ctrl + ↑",
       "Unsupported shortcut key: Ctrl + ↑", "Unsupported shortcut key: Ctrl + ↑"},
      {"F13, the key is checked first", hotkey("F13", kNoModifier, "F13"), "Unsupported shortcut key: F13",
       "Unsupported shortcut key: F13", "Unsupported shortcut key: F13"},
      {"lower-case code", hotkey("keyx", kAlt, "Alt + x"), "Unsupported shortcut key: Alt + x",
       "Unsupported shortcut key: Alt + x", "Unsupported shortcut key: Alt + x"},
      {"empty label", hotkey("Tab", kAlt, ""), "Unsupported shortcut key: ", "Unsupported shortcut key: ",
       "Unsupported shortcut key: "},
      {"meta is Super", hotkey("KeyM", kSuper), "Super+M", "Super+M", "Super+M"},
      {"all four modifiers", hotkey("Digit1", kCtrl | kAlt | kShift | kSuper), "Ctrl+Alt+Shift+Super+1",
       "Ctrl+Alt+Shift+Super+1", "Ctrl+Alt+Shift+Super+1"},
  };
  // Folds success and failure into one string, so a single column can hold either.
  auto name_or_error = [](const Result<ShortcutBinding>& binding) {
    return binding ? binding_name(*binding) : binding.error();
  };
  auto outcome = [&](const HotkeyConfig& record, ModifierRule rule) {
    return name_or_error(convert_hotkey(record, rule));
  };
  for (const ConversionCase& c : cases) {
    EXPECT_EQ(outcome(c.record, ModifierRule::Toggle), c.toggle) << c.what;
    EXPECT_EQ(outcome(c.record, ModifierRule::Hold), c.hold) << c.what;
    EXPECT_EQ(outcome(c.record, ModifierRule::Common), c.common) << c.what;
    // hotkey_to_binding has to agree with the Common rule in every row.
    EXPECT_EQ(name_or_error(hotkey_to_binding(c.record)), c.common) << c.what;
  }
  // The label plays no part in the binding.
  EXPECT_EQ(*convert_hotkey(hotkey("KeyX", kAlt, "Alt + X"), ModifierRule::Toggle),
            *convert_hotkey(hotkey("KeyX", kAlt, "⌥X"), ModifierRule::Toggle));
}

struct ReaderCase {
  const char* json;
  std::string outcome;  // "code label ctrl alt shift meta" or the failure detail
};

// Writes the flags as four digits in the order ctrl, alt, shift, meta, so a record with only alt
// set reads "KeyX Alt + X 0100". A failed read gives its message alone.
std::string describe(const Result<HotkeyConfig>& read) {
  if (!read) return read.error();
  auto flag = [](bool on) { return on ? "1" : "0"; };
  return read->code + " " + read->label + " " + flag(read->ctrl) + flag(read->alt) + flag(read->shift) +
         flag(read->meta);
}

TEST(ReadHotkeyConfig, StrictObjectAndArrayForms) {
  // An object may list its fields in any order and carry extra ones, but needs all six. An array
  // must have exactly six elements, in the order code, ctrl, alt, shift, meta, label. Nothing is
  // converted: 0, "false" and null are all refused as booleans.
  const ReaderCase cases[] = {
      {R"({"code":"KeyX","ctrl":false,"alt":true,"shift":false,"meta":false,"label":"Alt + X"})", "KeyX Alt + X 0100"},
      {R"({"label":"L","meta":true,"shift":true,"alt":false,"ctrl":true,"code":"F6","extra":1})", "F6 L 1011"},
      {R"(["KeyV",true,false,false,false,"Ctrl + V"])", "KeyV Ctrl + V 1000"},
      {R"({"code":"KeyX","ctrl":false,"alt":true,"shift":false,"meta":false})", "missing field `label`"},
      {R"({"ctrl":false,"alt":true,"shift":false,"meta":false})", "missing field `code`"},
      {R"({"code":"KeyX","ctrl":0,"alt":true,"shift":false,"meta":false,"label":"x"})",
       "invalid type: integer `0`, expected a boolean"},
      {R"({"code":"KeyX","ctrl":"false","alt":true,"shift":false,"meta":false,"label":"x"})",
       "invalid type: string \"false\", expected a boolean"},
      {R"({"code":88,"ctrl":false,"alt":true,"shift":false,"meta":false,"label":"x"})",
       "invalid type: integer `88`, expected a string"},
      {R"({"code":"KeyX","ctrl":false,"alt":true,"shift":false,"meta":null,"label":"x"})",
       "invalid type: null, expected a boolean"},
      {R"("Alt+X")", "invalid type: string \"Alt+X\", expected struct HotkeyConfig"},
      {R"(null)", "invalid type: null, expected struct HotkeyConfig"},
      {R"(7)", "invalid type: integer `7`, expected struct HotkeyConfig"},
      {R"(["KeyX",false,true,false,false])", "invalid length 5, expected struct HotkeyConfig with 6 elements"},
      {R"(["KeyX",false,true,false,false,"x",1])", "invalid length 7, expected struct HotkeyConfig with 6 elements"},
      {R"([])", "invalid length 0, expected struct HotkeyConfig with 6 elements"},
      {R"(["KeyX",false,1,false,false,"x"])", "invalid type: integer `1`, expected a boolean"},
  };
  for (const ReaderCase& c : cases) EXPECT_EQ(describe(commands::read_as<HotkeyConfig>(Json::parse(c.json))), c.outcome) << c.json;
}

TEST(ReadHotkeyConfig, TheCommandsRejectAnUnreadableArgumentBeforeTheirBody) {
  framework::AppBuilder builder;
  // The service and the slots are both in place, so a command body that did run could reach the
  // hotkeys, and the empty call list at the end means something.
  builder.add_service(framework::Service::GlobalShortcuts)
      .manage(std::make_shared<ShortcutSlots>())
      .invoke_handler(program::dispatch_command);
  auto [app, started] = framework::testing::TestingApp::start(builder, {});
  ASSERT_TRUE(started);
  for (const char* name : {"set_toggle_shortcut", "set_hold_record_shortcut", "set_notes_shortcut", "set_history_shortcut",
                           "set_polish_shortcut", "set_paste_recent_shortcut", "set_hide_for_hour_shortcut"}) {
    // No argument at all: the message names the command twice, once from the argument wrapper and
    // once from the missing key.
    auto missing = app->invoke(name, Json::object());
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->value, Json(std::string("invalid args `hotkey` for command `") + name + "`: command " + name +
                                   " missing required key hotkey"));
    // The record also lacks alt, shift, meta and label, yet the wrong type of ctrl is what gets
    // reported, because reading stops there.
    auto wrong = app->invoke(name, Json{{"hotkey", {{"code", "KeyX"}, {"ctrl", 1}}}});
    ASSERT_TRUE(wrong);
    EXPECT_EQ(wrong->value, Json(std::string("invalid args `hotkey` for command `") + name +
                                 "`: invalid type: integer `1`, expected a boolean"));
  }
  // Checked once after the loop: the list covers both bad calls of all seven commands.
  EXPECT_TRUE(app->testing_hotkeys().calls().empty()) << "no body ran";
}

}  // namespace
}  // namespace quillo::shortcuts
