/*
 * Registers shortcuts with the hotkey service and keeps the slots in step with what is registered.
 * A setter wraps its handler in a registrar and passes it, with its slot and modifier rule, to one
 * replace template that converts, locks, swaps and stores. The Esc shortcut goes another way: its
 * binding is fixed, and it is cleared and registered anew. Old chords are unregistered by what a
 * slot holds, so a slot is written only after a registration succeeded.
 */
#include "shortcuts/registration.h"

#include "shortcuts/handlers.h"

namespace quillo::shortcuts {

namespace {

// What a slot holds, as the replace procedure sees it.
struct Held {
  std::optional<ShortcutBinding> binding;
  bool registered = false;
};

// The overloads of held_by and store let one template serve both slot types. A toggle slot carries
// its own flag, while an optional slot counts as registered when it has a value.
Held held_by(const ToggleSlot& slot) { return {slot.binding, slot.registered}; }
Held held_by(const OptionalBinding& slot) { return {slot, slot.has_value()}; }
// Called only once the registrar has succeeded, hence the fixed true.
void store(ToggleSlot& slot, const ShortcutBinding& binding) { slot = {binding, true}; }
void store(OptionalBinding& slot, const ShortcutBinding& binding) { slot = binding; }

using Registrar = std::function<Status(std::string_view label, const ShortcutBinding& binding)>;

// Swaps a slot's binding for the requested one. With Alt+H registered in the slot and Alt+J
// requested, Alt+J is registered, then Alt+H is released, then Alt+J is stored; if Alt+J is
// refused, Alt+H still works and the slot is unchanged.
template <class Slot>
Status replace_shortcut(Guarded<Slot>& slot, framework::App& app, const HotkeyConfig& hotkey, ModifierRule rule,
                       const Registrar& registrar) {
  Result<ShortcutBinding> binding = convert_hotkey(hotkey, rule);
  if (!binding) return std::move(binding).take_error();
  // Two layers of result: the outer one is empty when the lock is broken and the lambda did not
  // run, the inner one is the lambda's own answer.
  std::optional<Status> outcome = slot.with([&](Slot& value) -> Status {
    Held held = held_by(value);
    // Equality alone is not enough: a toggle slot can hold Alt+X unregistered, and a request for
    // Alt+X must then reach the registrar.
    if (held.registered && held.binding == *binding) return {};
    if (Status registered = registrar(hotkey.label, *binding); !registered) return registered;
    // The new chord is already in force here, so a failure to release the old one does not fail
    // the request.
    if (held.registered) (void)app.hotkeys().unregister_binding(to_key_chord(*held.binding));
    store(value, *binding);
    return {};
  });
  if (!outcome) return err(kShortcutStateUnavailable);
  return *outcome;
}

// The app is captured by reference, which holds because the registrar is used up before the setter
// that made it returns. The handler is copied on each call, so the registrar keeps its own.
Registrar registrar_with(framework::App& app, framework::HotkeyHandler handler) {
  return [&app, handler = std::move(handler)](std::string_view label, const ShortcutBinding& binding) {
    return register_labelled(app, label, binding, handler);
  };
}

}  // namespace

// Touches no slot: recording the binding after a success is the caller's part.
Status register_labelled(framework::App& app, std::string_view label, const ShortcutBinding& binding,
                         framework::HotkeyHandler handler) {
  Status registered = app.hotkeys().register_binding(to_key_chord(binding), std::move(handler));
  if (!registered) return err(std::string(label) + ": " + registered.error());
  return {};
}

Status register_event_shortcut(framework::App& app, std::string_view label, const ShortcutBinding& binding,
                               std::string event) {
  return register_labelled(app, label, binding, emit_event_on_press(std::move(event)));
}

Status register_action_shortcut(framework::App& app, std::string_view label, const ShortcutBinding& binding,
                                std::string action) {
  return register_labelled(app, label, binding, emit_action_on_press(std::move(action)));
}

Status register_paste_recent_shortcut(framework::App& app, std::string_view label, const ShortcutBinding& binding) {
  return register_labelled(app, label, binding, on_paste_recent_released);
}

// Under the Toggle rule even a bare F6 is refused, though the Common rule would take it.
Status set_toggle_shortcut(framework::App& app, ShortcutSlots& state, const HotkeyConfig& hotkey) {
  return replace_shortcut(state.toggle_shortcut, app, hotkey, ModifierRule::Toggle,
                          registrar_with(app, on_toggle_pressed));
}

// The Hold rule matches the start-up default, a bare F6.
Status set_hold_record_shortcut(framework::App& app, ShortcutSlots& state, const HotkeyConfig& hotkey) {
  return replace_shortcut(state.hold_record_shortcut, app, hotkey, ModifierRule::Hold,
                          registrar_with(app, on_hold_record_key));
}

Status set_notes_shortcut(framework::App& app, ShortcutSlots& state, const HotkeyConfig& hotkey) {
  return replace_shortcut(state.notes_shortcut, app, hotkey, ModifierRule::Common,
                          registrar_with(app, on_notes_pressed));
}

// Emits the same action as the start-up default, so a new chord changes the keys and not the
// effect.
Status set_history_shortcut(framework::App& app, ShortcutSlots& state, const HotkeyConfig& hotkey) {
  return replace_shortcut(state.history_shortcut, app, hotkey, ModifierRule::Common,
                          registrar_with(app, emit_action_on_press(kOpenHistoryAction)));
}

Status set_paste_recent_shortcut(framework::App& app, ShortcutSlots& state, const HotkeyConfig& hotkey) {
  return replace_shortcut(state.paste_recent_shortcut, app, hotkey, ModifierRule::Common,
                          registrar_with(app, on_paste_recent_released));
}

// The caller must pass a slot and an event that belong together, as the start-up table pairs
// polish_shortcut with kPolishMenuEvent.
Status set_overlay_event_shortcut(framework::App& app, Guarded<OptionalBinding>& slot, const HotkeyConfig& hotkey,
                                  std::string event) {
  return replace_shortcut(slot, app, hotkey, ModifierRule::Common,
                          registrar_with(app, emit_event_on_press(std::move(event))));
}

// Clears before registering, the reverse of the replace template, because the chord is the same
// each time: an Escape still held from an earlier call has to be released first.
Status register_esc_cancel(framework::App& app, ShortcutSlots& state) {
  unregister_esc_cancel(app, state);
  Status registered = app.hotkeys().register_binding(to_key_chord(kEscapeBinding), on_esc_cancel_pressed);
  // Nothing is stored after a failure, so the slot stays as the clearing left it.
  if (!registered) return err("Esc cancel: " + registered.error());
  (void)state.esc_cancel_shortcut.write(kEscapeBinding);
  return {};
}

void unregister_esc_cancel(framework::App& app, ShortcutSlots& state) {
  (void)state.esc_cancel_shortcut.with([&](OptionalBinding& slot) {
    // An empty slot needs no service call, so calling this twice in a row does no harm. The slot
    // is reset whatever the service answers.
    if (slot) (void)app.hotkeys().unregister_binding(to_key_chord(*slot));
    slot.reset();
  });
}

}  // namespace quillo::shortcuts
