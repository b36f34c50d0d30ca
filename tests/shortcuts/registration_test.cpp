// The seven setters' replace procedure, the Esc cancel pair and the handlers, over the in-memory
// hotkey service.
#include <gtest/gtest.h>

#include <thread>

#include "framework/testing/testing_app.h"
#include "shortcuts/handlers.h"
#include "shortcuts/registration.h"

namespace quillo::shortcuts {
namespace {

using framework::testing::TestingApp;
using Json = framework::Json;
using Calls = std::vector<std::string>;

constexpr ShortcutBinding kAltX{kAlt, ShortcutKey::KeyX};

HotkeyConfig hotkey(std::string code, std::uint8_t modifiers, std::string label) {
  return {std::move(code), (modifiers & kCtrl) != 0, (modifiers & kAlt) != 0, (modifiers & kShift) != 0,
          (modifiers & kSuper) != 0, std::move(label)};
}

// One setter with its slot, as the tests see them.
struct Setter {
  const char* name;
  std::function<Status(framework::App&, ShortcutSlots&, const HotkeyConfig&)> set;
  // The binding the slot holds as registered, or none.
  std::function<std::optional<ShortcutBinding>(ShortcutSlots&)> registered;
  std::function<void(ShortcutSlots&)> break_lock;
};

template <class Slot>
std::function<void(ShortcutSlots&)> breaks(Slot ShortcutSlots::*slot) {
  return [slot](ShortcutSlots& state) { (state.*slot).break_lock(); };
}
std::function<std::optional<ShortcutBinding>(ShortcutSlots&)> optional_slot(Guarded<OptionalBinding> ShortcutSlots::*slot) {
  return [slot](ShortcutSlots& state) { return (state.*slot).read().value_or(std::nullopt); };
}

std::vector<Setter> setters() {
  return {
      {"set_toggle_shortcut", set_toggle_shortcut,
       [](ShortcutSlots& state) -> std::optional<ShortcutBinding> {
         auto slot = state.toggle_shortcut.read();
         if (!slot || !slot->registered) return std::nullopt;
         return slot->binding;
       },
       breaks(&ShortcutSlots::toggle_shortcut)},
      {"set_hold_record_shortcut", set_hold_record_shortcut, optional_slot(&ShortcutSlots::hold_record_shortcut),
       breaks(&ShortcutSlots::hold_record_shortcut)},
      {"set_notes_shortcut", set_notes_shortcut, optional_slot(&ShortcutSlots::notes_shortcut),
       breaks(&ShortcutSlots::notes_shortcut)},
      {"set_history_shortcut", set_history_shortcut, optional_slot(&ShortcutSlots::history_shortcut),
       breaks(&ShortcutSlots::history_shortcut)},
      {"set_polish_shortcut",
       [](framework::App& app, ShortcutSlots& state, const HotkeyConfig& h) {
         return set_overlay_event_shortcut(app, state.polish_shortcut, h, kPolishMenuEvent);
       },
       optional_slot(&ShortcutSlots::polish_shortcut), breaks(&ShortcutSlots::polish_shortcut)},
      {"set_paste_recent_shortcut", set_paste_recent_shortcut, optional_slot(&ShortcutSlots::paste_recent_shortcut),
       breaks(&ShortcutSlots::paste_recent_shortcut)},
      {"set_hide_for_hour_shortcut",
       [](framework::App& app, ShortcutSlots& state, const HotkeyConfig& h) {
         return set_overlay_event_shortcut(app, state.hide_for_hour_shortcut, h, kHideForHourEvent);
       },
       optional_slot(&ShortcutSlots::hide_for_hour_shortcut), breaks(&ShortcutSlots::hide_for_hour_shortcut)},
  };
}

class ShortcutsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    framework::WindowSpec notes;
    notes.label = "notes";
    notes.visible = false;
    ASSERT_TRUE(app_->create_window(notes));
  }
  framework::testing::TestingHotkeys& hotkeys() { return app_->testing_hotkeys(); }
  std::vector<std::string> event_names() {
    std::vector<std::string> names;
    for (const auto& e : app_->events()) names.push_back(e.event + (e.payload.is_null() ? "" : " " + e.payload.dump()));
    app_->clear_events();
    return names;
  }

  std::shared_ptr<TestingApp> app_ = TestingApp::create();
  ShortcutSlots state_;
};

TEST_F(ShortcutsTest, ReplaceProcedureOfEverySetter) {
  const HotkeyConfig first = hotkey("KeyK", kCtrl | kShift, "Ctrl + Shift + K");
  const ShortcutBinding first_binding{kCtrl | kShift, ShortcutKey::KeyK};
  const HotkeyConfig second = hotkey("KeyJ", kCtrl | kShift, "Ctrl + Shift + J");
  const ShortcutBinding second_binding{kCtrl | kShift, ShortcutKey::KeyJ};
  const HotkeyConfig taken = hotkey("KeyT", kCtrl | kShift, "Ctrl + Shift + T");

  for (const Setter& setter : setters()) {
    SCOPED_TRACE(setter.name);
    app_ = TestingApp::create();
    auto fresh_state = std::make_unique<ShortcutSlots>();
    ShortcutSlots& state = *fresh_state;
    hotkeys().hold_elsewhere(to_key_chord({kCtrl | kShift, ShortcutKey::KeyT}));

    // An empty slot registers.
    ASSERT_TRUE(setter.set(*app_, state, first));
    EXPECT_EQ(setter.registered(state), first_binding);
    EXPECT_EQ(hotkeys().calls(), (Calls{"register Ctrl+Shift+K"}));
    hotkeys().clear_calls();

    // The same binding under another label: success without calling the service.
    ASSERT_TRUE(setter.set(*app_, state, hotkey("KeyK", kCtrl | kShift, "⌃⇧K")));
    EXPECT_TRUE(hotkeys().calls().empty());

    // Refused by the service: the label error; slot and registration stay.
    Status refused = setter.set(*app_, state, taken);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Ctrl + Shift + T: the shortcut Ctrl+Shift+T is already in use by another program");
    EXPECT_EQ(setter.registered(state), first_binding);
    EXPECT_TRUE(hotkeys().is_registered(to_key_chord(first_binding)));
    hotkeys().clear_calls();

    // A new binding: registered first, then the old one unregistered.
    ASSERT_TRUE(setter.set(*app_, state, second));
    EXPECT_EQ(hotkeys().calls(), (Calls{"register Ctrl+Shift+J", "unregister Ctrl+Shift+K"}));
    EXPECT_EQ(setter.registered(state), second_binding);
    EXPECT_EQ(hotkeys().registered(), (std::vector<framework::KeyChord>{to_key_chord(second_binding)}));
    hotkeys().clear_calls();

    // A record the conversion refuses changes nothing; the conversion runs before the lock.
    Status unsupported = setter.set(*app_, state, hotkey("ArrowUp", kCtrl, "Ctrl + ↑"));
    EXPECT_EQ(unsupported.error(), "Unsupported shortcut key: Ctrl + ↑");
    setter.break_lock(state);
    EXPECT_EQ(setter.set(*app_, state, hotkey("Tab", kAlt, "Alt + Tab")).error(), "Unsupported shortcut key: Alt + Tab");

    // A broken lock: the sentence, and the service is not called.
    Status broken = setter.set(*app_, state, first);
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error(), kShortcutStateUnavailable);
    EXPECT_TRUE(hotkeys().calls().empty());
    EXPECT_TRUE(hotkeys().is_registered(to_key_chord(second_binding)));
  }
}

TEST_F(ShortcutsTest, TheModifierRuleDependsOnTheSetter) {
  const HotkeyConfig bare_f8 = hotkey("F8", kNoModifier, "F8");
  EXPECT_EQ(set_toggle_shortcut(*app_, state_, bare_f8).error(), kChooseModifier);
  EXPECT_TRUE(hotkeys().calls().empty());
  EXPECT_TRUE(set_notes_shortcut(*app_, state_, bare_f8));
  EXPECT_EQ(set_history_shortcut(*app_, state_, hotkey("KeyA", kNoModifier, "A")).error(), kChooseModifier);
  EXPECT_TRUE(set_hold_record_shortcut(*app_, state_, hotkey("KeyA", kNoModifier, "A")));
  EXPECT_EQ(state_.hold_record_shortcut.read(), std::make_optional(OptionalBinding{{kNoModifier, ShortcutKey::KeyA}}));
}

TEST_F(ShortcutsTest, TwoSlotsCannotShareABinding) {
  const HotkeyConfig alt_p = hotkey("KeyP", kAlt, "Alt + P");
  ASSERT_TRUE(set_overlay_event_shortcut(*app_, state_.polish_shortcut, alt_p, kPolishMenuEvent));
  Status refused = set_history_shortcut(*app_, state_, alt_p);
  EXPECT_EQ(refused.error(), "Alt + P: the shortcut Alt+P is already registered");
  EXPECT_EQ(state_.history_shortcut.read(), std::make_optional(OptionalBinding{}));
  // The polish key still answers with its own event.
  EXPECT_TRUE(hotkeys().press(to_key_chord({kAlt, ShortcutKey::KeyP})));
  EXPECT_EQ(event_names(), (std::vector<std::string>{kPolishMenuEvent}));
}

// The toggle slot starts with Alt+X that nothing registered.
TEST_F(ShortcutsTest, TheToggleSlotsUnregisteredBindingIsRegisteredOnRequestAndNeverUnregistered) {
  // Another slot of this program has Alt+X; replacing the toggle must leave it alone.
  ASSERT_TRUE(set_notes_shortcut(*app_, state_, hotkey("KeyX", kAlt, "Alt + X")));
  hotkeys().clear_calls();
  ASSERT_TRUE(set_toggle_shortcut(*app_, state_, hotkey("KeyK", kCtrl, "Ctrl + K")));
  EXPECT_EQ(hotkeys().calls(), (Calls{"register Ctrl+K"}));
  EXPECT_TRUE(hotkeys().is_registered(to_key_chord(kAltX)));

  // Back to a fresh state: a request for Alt+X registers it instead of answering at once.
  app_ = TestingApp::create();
  ShortcutSlots fresh;
  ASSERT_TRUE(set_toggle_shortcut(*app_, fresh, hotkey("KeyX", kAlt, "Alt + X")));
  EXPECT_EQ(hotkeys().calls(), (Calls{"register Alt+X"}));
  EXPECT_EQ(fresh.toggle_shortcut.read(), (ToggleSlot{kAltX, true}));
  EXPECT_TRUE(hotkeys().press(to_key_chord(kAltX)));
  EXPECT_EQ(event_names(), (std::vector<std::string>{kToggleEvent}));
  // Now registered, the same request answers without the service.
  hotkeys().clear_calls();
  ASSERT_TRUE(set_toggle_shortcut(*app_, fresh, hotkey("KeyX", kAlt, "Alt+X")));
  EXPECT_TRUE(hotkeys().calls().empty());

  // While another program holds Alt+X the request is refused, not answered as already set.
  app_ = TestingApp::create();
  ShortcutSlots held;
  hotkeys().hold_elsewhere(to_key_chord(kAltX));
  EXPECT_EQ(set_toggle_shortcut(*app_, held, hotkey("KeyX", kAlt, "Alt + X")).error(),
            "Alt + X: the shortcut Alt+X is already in use by another program");
  EXPECT_EQ(held.toggle_shortcut.read(), kInitialToggleShortcut);
}

TEST_F(ShortcutsTest, EscCancelRegistersTwiceAndUnregistersQuietly) {
  ASSERT_TRUE(register_esc_cancel(*app_, state_));
  ASSERT_TRUE(register_esc_cancel(*app_, state_));
  EXPECT_EQ(hotkeys().calls(), (Calls{"register Escape", "unregister Escape", "register Escape"}));
  EXPECT_EQ(state_.esc_cancel_shortcut.read(), std::make_optional(OptionalBinding{kEscapeBinding}));
  EXPECT_TRUE(hotkeys().press(to_key_chord(kEscapeBinding)));
  EXPECT_TRUE(hotkeys().release(to_key_chord(kEscapeBinding)));
  EXPECT_EQ(event_names(), (std::vector<std::string>{kCancelEvent}));
  hotkeys().clear_calls();

  unregister_esc_cancel(*app_, state_);
  EXPECT_EQ(hotkeys().calls(), (Calls{"unregister Escape"}));
  EXPECT_EQ(state_.esc_cancel_shortcut.read(), std::make_optional(OptionalBinding{}));
  hotkeys().clear_calls();
  unregister_esc_cancel(*app_, state_);  // nothing registered: nothing happens
  EXPECT_TRUE(hotkeys().calls().empty());

  // Held elsewhere: the sentence, and no Esc registration left.
  hotkeys().hold_elsewhere(to_key_chord(kEscapeBinding));
  EXPECT_EQ(register_esc_cancel(*app_, state_).error(), "Esc cancel: the shortcut Escape is already in use by another program");
  EXPECT_EQ(state_.esc_cancel_shortcut.read(), std::make_optional(OptionalBinding{}));
}

TEST_F(ShortcutsTest, EscCancelWithABrokenLockStillRegistersButStoresNothing) {
  state_.esc_cancel_shortcut.break_lock();
  ASSERT_TRUE(register_esc_cancel(*app_, state_));
  EXPECT_TRUE(hotkeys().is_registered(to_key_chord(kEscapeBinding)));
  hotkeys().clear_calls();
  unregister_esc_cancel(*app_, state_);
  EXPECT_TRUE(hotkeys().calls().empty());
  EXPECT_TRUE(hotkeys().is_registered(to_key_chord(kEscapeBinding)));
}

// What a press and a release of each setter's binding do.
TEST_F(ShortcutsTest, HandlersActOnPressOrOnRelease) {
  struct Row {
    const char* setter;
    std::function<Status()> set;
    ShortcutBinding binding;
    std::vector<std::string> on_press, on_release;
  };
  auto set = [this](auto setter, HotkeyConfig h) { return [=, this] { return setter(*app_, state_, h); }; };
  const Row rows[] = {
      {"toggle", set(set_toggle_shortcut, hotkey("KeyX", kAlt, "x")), kAltX, {kToggleEvent}, {}},
      {"hold to record", set(set_hold_record_shortcut, hotkey("F6", kNoModifier, "F6")),
       {kNoModifier, ShortcutKey::F6}, {kRecordStartEvent}, {kRecordStopEvent}},
      {"history", set(set_history_shortcut, hotkey("KeyH", kAlt, "h")), {kAlt, ShortcutKey::KeyH},
       {std::string(kActionEvent) + R"( {"action":"open-history"})"}, {}},
      {"polish",
       [this] { return set_overlay_event_shortcut(*app_, state_.polish_shortcut, hotkey("KeyP", kAlt, "p"), kPolishMenuEvent); },
       {kAlt, ShortcutKey::KeyP}, {kPolishMenuEvent}, {}},
      {"hide for an hour",
       [this] {
         return set_overlay_event_shortcut(*app_, state_.hide_for_hour_shortcut, hotkey("KeyH", kAlt | kShift, "H"),
                                           kHideForHourEvent);
       },
       {kAlt | kShift, ShortcutKey::KeyH}, {kHideForHourEvent}, {}},
      // The release starts the paste on a thread of its own, which reports here that this app has
      // no text insertion; a press does nothing.
      {"paste recent", set(set_paste_recent_shortcut, hotkey("KeyV", kAlt, "v")), {kAlt, ShortcutKey::KeyV}, {},
       {R"(overlay:error {"message":"Text insertion is not set up"})"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.setter);
    ASSERT_TRUE(row.set());
    ASSERT_TRUE(hotkeys().press(to_key_chord(row.binding)));
    EXPECT_EQ(event_names(), row.on_press);
    ASSERT_TRUE(hotkeys().release(to_key_chord(row.binding)));
    for (int wait = 0; wait < 200 && app_->events().size() < row.on_release.size(); ++wait)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(event_names(), row.on_release);
  }
  // Holding F6 down and letting go is one start and one stop; the handler keeps no state.
  on_hold_record_key(*app_, {}, KeyState::Released);
  EXPECT_EQ(event_names(), (std::vector<std::string>{kRecordStopEvent}));

  // The notes key toggles the notes window on each press, never on a release.
  ASSERT_TRUE(set_notes_shortcut(*app_, state_, hotkey("KeyN", kAlt, "n")));
  auto notes = app_->window("notes");
  EXPECT_FALSE(notes->visible);
  const ShortcutBinding alt_n{kAlt, ShortcutKey::KeyN};
  hotkeys().press(to_key_chord(alt_n));
  EXPECT_TRUE(notes->visible);
  hotkeys().release(to_key_chord(alt_n));
  EXPECT_TRUE(notes->visible);
  hotkeys().press(to_key_chord(alt_n));
  EXPECT_FALSE(notes->visible);

  // A failing emit or notes toggle is ignored.
  app_->fail_emits("the bus is gone");
  notes->fail("show", "cannot show");
  EXPECT_TRUE(hotkeys().press(to_key_chord(kAltX)));
  EXPECT_TRUE(hotkeys().press(to_key_chord(alt_n)));
}

}  // namespace
}  // namespace quillo::shortcuts
