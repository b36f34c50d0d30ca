/*
 * Registers the start-up shortcuts with the hotkey service and notes in the slots which of them
 * took hold. A failure is written to the error stream and the next shortcut is still tried. The
 * toggle alone has a second choice. A slot is written only after its registration succeeded, which
 * the later setters depend on when they unregister a slot's old binding.
 */
#include "shortcuts/defaults.h"

#include <string>

#include "shortcuts/handlers.h"
#include "shortcuts/registration.h"

namespace quillo::shortcuts {

namespace {

constexpr ShortcutBinding kAltX{kAlt, ShortcutKey::KeyX};
constexpr ShortcutBinding kCtrlAltSpace{kCtrl | kAlt, ShortcutKey::Space};
constexpr ShortcutBinding kF6{kNoModifier, ShortcutKey::F6};
constexpr ShortcutBinding kAltN{kAlt, ShortcutKey::KeyN};
constexpr ShortcutBinding kAltH{kAlt, ShortcutKey::KeyH};
constexpr ShortcutBinding kAltV{kAlt, ShortcutKey::KeyV};
constexpr ShortcutBinding kAltP{kAlt, ShortcutKey::KeyP};
constexpr ShortcutBinding kAltShiftH{kAlt | kShift, ShortcutKey::KeyH};

struct ToggleCandidate {
  const char* label;
  ShortcutBinding binding;
};
// The order is the preference: the second entry is tried only after the first was refused.
constexpr ToggleCandidate kToggleCandidates[] = {{"Alt+X", kAltX}, {"Ctrl+Alt+Space", kCtrlAltSpace}};

// The two overlay-event rows, walked by one loop.
struct OverlayEventRow {
  const char* label;
  ShortcutBinding binding;
  const char* event;
  // A pointer to member lets the constant table name a slot before any state exists; the loop
  // applies it with state.*row.slot.
  Guarded<OptionalBinding> ShortcutSlots::*slot;
};
constexpr OverlayEventRow kOverlayEventRows[] = {
    {"Alt+P", kAltP, kPolishMenuEvent, &ShortcutSlots::polish_shortcut},
    {"Alt+Shift+H", kAltShiftH, kHideForHourEvent, &ShortcutSlots::hide_for_hour_shortcut},
};

// The error goes in brackets after the shortcut's purpose. A refused first toggle choice reads
// "Failed to register overlay toggle shortcut (Alt+X: ...)", where the label comes from the
// labelled registration.
void report(std::ostream& errors, const char* what, const std::string& error) {
  errors << "Failed to register " << what << " shortcut (" << error << ")\n" << std::flush;
}

// Stores a registered binding; with a broken lock the registration stays in force, unrecorded.
void record(Guarded<OptionalBinding>& slot, const ShortcutBinding& binding, const Status& registered) {
  // After a failed registration the slot keeps what it held.
  if (registered) (void)slot.write(binding);
}

}  // namespace

void register_default_shortcuts(framework::App& app, ShortcutSlots& state, std::ostream& errors) {
  bool toggle_registered = false;
  for (const ToggleCandidate& candidate : kToggleCandidates) {
    Status registered = register_event_shortcut(app, candidate.label, candidate.binding, kToggleEvent);
    if (registered) {
      (void)state.toggle_shortcut.write(ToggleSlot{candidate.binding, true});
      toggle_registered = true;
      break;
    }
    report(errors, "overlay toggle", registered.error());
  }
  // When both candidates fail, this line follows the two written in the loop, and the toggle slot
  // has not been touched.
  if (!toggle_registered) errors << "No overlay toggle shortcut was registered.\n" << std::flush;

  // Registered directly with the service, here and for the notes, so no label is put before the
  // error text.
  Status hold = app.hotkeys().register_binding(to_key_chord(kF6), on_hold_record_key);
  if (!hold) report(errors, "hold-to-record", hold.error());
  record(state.hold_record_shortcut, kF6, hold);

  Status notes = app.hotkeys().register_binding(to_key_chord(kAltN), on_notes_pressed);
  if (!notes) report(errors, "notes", notes.error());
  record(state.notes_shortcut, kAltN, notes);

  Status history = register_action_shortcut(app, "Alt+H", kAltH, kOpenHistoryAction);
  if (!history) report(errors, "overlay action", history.error());
  record(state.history_shortcut, kAltH, history);

  Status paste = register_paste_recent_shortcut(app, "Alt+V", kAltV);
  if (!paste) report(errors, "paste recent", paste.error());
  record(state.paste_recent_shortcut, kAltV, paste);

  for (const OverlayEventRow& row : kOverlayEventRows) {
    Status registered = register_event_shortcut(app, row.label, row.binding, row.event);
    if (!registered) report(errors, "overlay event", registered.error());
    record(state.*row.slot, row.binding, registered);
  }
}

}  // namespace quillo::shortcuts
