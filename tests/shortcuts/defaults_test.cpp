// The start-up defaults against a hotkey service that refuses chosen bindings.
#include <gtest/gtest.h>

#include <sstream>

#include "framework/testing/testing_app.h"
#include "shortcuts/defaults.h"
#include "shortcuts/handlers.h"

namespace quillo::shortcuts {
namespace {

using framework::testing::TestingApp;

// The bindings tried at start-up. Ctrl+Alt+Space is only the toggle's second choice; the others
// are each the single choice of one slot.
constexpr ShortcutBinding kAltX{kAlt, ShortcutKey::KeyX};
constexpr ShortcutBinding kCtrlAltSpace{kCtrl | kAlt, ShortcutKey::Space};
constexpr ShortcutBinding kF6{kNoModifier, ShortcutKey::F6};
constexpr ShortcutBinding kAltN{kAlt, ShortcutKey::KeyN};
constexpr ShortcutBinding kAltH{kAlt, ShortcutKey::KeyH};
constexpr ShortcutBinding kAltV{kAlt, ShortcutKey::KeyV};
constexpr ShortcutBinding kAltP{kAlt, ShortcutKey::KeyP};
constexpr ShortcutBinding kAltShiftH{kAlt | kShift, ShortcutKey::KeyH};

// The service's refusal text for a binding it was told is held elsewhere. The name has to be
// spelled as binding_name writes it.
std::string held(const char* name) { return "the shortcut " + std::string(name) + " is already in use by another program"; }

// The seven slots after the defaults: the toggle as "Alt+X" or "Alt+X (unregistered)", the
// others by name or "-".
std::vector<std::string> slots(ShortcutSlots& state) {
  std::vector<std::string> out;
  // Read without a check, so callers must not have broken the toggle's lock.
  ToggleSlot toggle = *state.toggle_shortcut.read();
  out.push_back(binding_name(toggle.binding) + (toggle.registered ? "" : " (unregistered)"));
  // This order is the one the expected lists follow: hold to record, notes, history, paste recent,
  // polish, hide for an hour.
  for (Guarded<OptionalBinding>* slot : {&state.hold_record_shortcut, &state.notes_shortcut, &state.history_shortcut,
                                         &state.paste_recent_shortcut, &state.polish_shortcut,
                                         &state.hide_for_hour_shortcut}) {
    // A read gives nothing when the lock is broken and an empty binding when the slot is free;
    // both end up as "-".
    OptionalBinding binding = slot->read().value_or(std::nullopt);
    out.push_back(binding ? binding_name(*binding) : "-");
  }
  return out;
}

// One start-up: the bindings refused, the exact text written to the error stream, and the slots
// left behind in the order of slots().
struct DefaultsCase {
  const char* what;
  std::vector<ShortcutBinding> held_elsewhere;
  std::string errors;
  std::vector<std::string> slots;
};

TEST(RegisterDefaultShortcuts, LinesAndSlotsForRefusedBindings) {
  const std::vector<std::string> all_registered{"Alt+X", "F6", "Alt+N", "Alt+H", "Alt+V", "Alt+P", "Alt+Shift+H"};
  // A refused binding costs one line and leaves its own slot empty without stopping the later
  // ones. The toggle is different: with Alt+X held it moves on to Ctrl+Alt+Space, and with both
  // held it writes two refusals and a closing line while its slot keeps Alt+X, marked
  // unregistered.
  const DefaultsCase cases[] = {
      {"everything free", {}, "", all_registered},
      {"Alt+X held: the toggle falls back", {kAltX},
       "Failed to register overlay toggle shortcut (Alt+X: " + held("Alt+X") + ")\n",
       {"Ctrl+Alt+Space", "F6", "Alt+N", "Alt+H", "Alt+V", "Alt+P", "Alt+Shift+H"}},
      {"both toggle choices held", {kAltX, kCtrlAltSpace},
       "Failed to register overlay toggle shortcut (Alt+X: " + held("Alt+X") +
           ")\nFailed to register overlay toggle shortcut (Ctrl+Alt+Space: " + held("Ctrl+Alt+Space") +
           ")\nNo overlay toggle shortcut was registered.\n",
       {"Alt+X (unregistered)", "F6", "Alt+N", "Alt+H", "Alt+V", "Alt+P", "Alt+Shift+H"}},
      {"F6 and Alt+N: the service's text without a label", {kF6, kAltN},
       "Failed to register hold-to-record shortcut (" + held("F6") + ")\nFailed to register notes shortcut (" +
           held("Alt+N") + ")\n",
       {"Alt+X", "-", "-", "Alt+H", "Alt+V", "Alt+P", "Alt+Shift+H"}},
      {"the labelled rows", {kAltH, kAltV, kAltP, kAltShiftH},
       "Failed to register overlay action shortcut (Alt+H: " + held("Alt+H") +
           ")\nFailed to register paste recent shortcut (Alt+V: " + held("Alt+V") +
           ")\nFailed to register overlay event shortcut (Alt+P: " + held("Alt+P") +
           ")\nFailed to register overlay event shortcut (Alt+Shift+H: " + held("Alt+Shift+H") + ")\n",
       {"Alt+X", "F6", "Alt+N", "-", "-", "-", "-"}},
  };
  for (const DefaultsCase& c : cases) {
    SCOPED_TRACE(c.what);
    auto app = TestingApp::create();
    // Has to come before the registration, which meets these refusals as it goes.
    for (const ShortcutBinding& binding : c.held_elsewhere) app->testing_hotkeys().hold_elsewhere(to_key_chord(binding));
    ShortcutSlots state;
    std::ostringstream errors;
    register_default_shortcuts(*app, state, errors);
    EXPECT_EQ(errors.str(), c.errors);
    EXPECT_EQ(slots(state), c.slots);
    // The slot can be read and is empty: the defaults leave the Esc cancel key alone.
    EXPECT_EQ(state.esc_cancel_shortcut.read(), std::make_optional(OptionalBinding{}));
  }
}

TEST(RegisterDefaultShortcuts, EverythingHeldGivesNineLines) {
  auto app = TestingApp::create();
  for (const ShortcutBinding& b : {kAltX, kCtrlAltSpace, kF6, kAltN, kAltH, kAltV, kAltP, kAltShiftH})
    app->testing_hotkeys().hold_elsewhere(to_key_chord(b));
  ShortcutSlots state;
  std::ostringstream errors;
  register_default_shortcuts(*app, state, errors);
  std::string text = errors.str();
  // Eight bindings are refused with one line each, two of them for the toggle, and the ninth line
  // says that no toggle was registered.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 9);
  EXPECT_TRUE(app->testing_hotkeys().registered().empty());
}

TEST(RegisterDefaultShortcuts, OrderHandlersAndBrokenLocks) {
  auto app = TestingApp::create();
  ShortcutSlots state;
  // Broken before start-up, so the notes binding can be registered but not written to its slot.
  state.notes_shortcut.break_lock();
  std::ostringstream errors;
  register_default_shortcuts(*app, state, errors);
  EXPECT_EQ(errors.str(), "") << "a broken slot costs no line";
  auto& hotkeys = app->testing_hotkeys();
  EXPECT_EQ(hotkeys.calls(), (std::vector<std::string>{"register Alt+X", "register F6", "register Alt+N", "register Alt+H",
                                                       "register Alt+V", "register Alt+P", "register Alt+Shift+H"}))
      << "Ctrl+Alt+Space is never tried once Alt+X registered";
  EXPECT_TRUE(hotkeys.is_registered(to_key_chord(kAltN))) << "the registration stays, unrecorded";

  // Each default answers with its own handler (Alt+V's release pastes, as the handler table shows).
  EXPECT_TRUE(hotkeys.press(to_key_chord(kAltV)));
  // Alt+V is pressed above but not released here, since its release would start a paste. Alt+N is
  // left out of the round.
  for (const ShortcutBinding& b : {kAltX, kF6, kAltH, kAltP, kAltShiftH}) {
    hotkeys.press(to_key_chord(b));
    hotkeys.release(to_key_chord(b));
  }
  std::vector<std::string> events;
  // The payload is added as JSON only when there is one, so plain events compare by name.
  for (const auto& e : app->events()) events.push_back(e.event + (e.payload.is_null() ? "" : " " + e.payload.dump()));
  // Five keys give six events: F6 answers both its press and its release, the other four only
  // their press. The press of Alt+V adds nothing to the list.
  EXPECT_EQ(events, (std::vector<std::string>{kToggleEvent, kRecordStartEvent, kRecordStopEvent,
                                              std::string(kActionEvent) + R"( {"action":"open-history"})",
                                              kPolishMenuEvent, kHideForHourEvent}));
}

}  // namespace
}  // namespace quillo::shortcuts
