// Registering the configurable shortcuts and the Esc cancel shortcut through the framework's
// hotkey service, and the slots that remember them.
#pragma once

#include <string>
#include <string_view>

#include "core/result.h"
#include "framework/framework.h"
#include "shortcuts/hotkey_config.h"
#include "shortcuts/slots.h"

namespace quillo::shortcuts {

inline constexpr ShortcutBinding kEscapeBinding{kNoModifier, ShortcutKey::Escape};

// Registers the binding with the handler; the failure is the label error: "{label}: {service's text}".
Status register_labelled(framework::App& app, std::string_view label, const ShortcutBinding& binding,
                         framework::HotkeyHandler handler);
// The binding with emit_event_on_press bound to the event.
Status register_event_shortcut(framework::App& app, std::string_view label, const ShortcutBinding& binding,
                               std::string event);
// The binding with emit_action_on_press bound to the action.
Status register_action_shortcut(framework::App& app, std::string_view label, const ShortcutBinding& binding,
                                std::string action);
// The binding with on_paste_recent_released.
Status register_paste_recent_shortcut(framework::App& app, std::string_view label, const ShortcutBinding& binding);

// The seven setters share one replace procedure: convert by the setter's rule (nothing changes
// on failure); then, under the slot's lock, held across the service calls: a binding equal to
// the slot's registered one answers at once; otherwise register the new one (the label error on
// failure, the old one stays), unregister the slot's old registered binding (its answer
// ignored) and store the new one. A slot binding that is not registered is registered by a
// request for it, and is never unregistered.
Status set_toggle_shortcut(framework::App& app, ShortcutSlots& state, const HotkeyConfig& hotkey);
Status set_hold_record_shortcut(framework::App& app, ShortcutSlots& state, const HotkeyConfig& hotkey);
Status set_notes_shortcut(framework::App& app, ShortcutSlots& state, const HotkeyConfig& hotkey);
Status set_history_shortcut(framework::App& app, ShortcutSlots& state, const HotkeyConfig& hotkey);
Status set_paste_recent_shortcut(framework::App& app, ShortcutSlots& state, const HotkeyConfig& hotkey);
// The shared body of the polish and hide-for-an-hour setters.
Status set_overlay_event_shortcut(framework::App& app, Guarded<OptionalBinding>& slot, const HotkeyConfig& hotkey,
                                  std::string event);

// Clears the slot (unregistering what it held), registers Escape and stores it again; a broken
// lock skips the clearing and the storing but not the registration. Failure: "Esc cancel: {error}".
Status register_esc_cancel(framework::App& app, ShortcutSlots& state);
// Unregisters and clears what the slot holds; never fails.
void unregister_esc_cancel(framework::App& app, ShortcutSlots& state);

}  // namespace quillo::shortcuts
