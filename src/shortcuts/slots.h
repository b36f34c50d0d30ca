// The shortcuts' part of the application state: which binding each slot registered.
#pragma once

#include <optional>

#include "core/guarded.h"
#include "shortcuts/binding.h"

namespace quillo::shortcuts {

using OptionalBinding = std::optional<ShortcutBinding>;

// Alt+X, not registered until the start-up defaults or a setter register it.
inline constexpr ToggleSlot kInitialToggleShortcut{{kAlt, ShortcutKey::KeyX}, false};

struct ShortcutSlots {
  Guarded<ToggleSlot> toggle_shortcut{kInitialToggleShortcut};
  Guarded<OptionalBinding> esc_cancel_shortcut;
  Guarded<OptionalBinding> hold_record_shortcut;
  Guarded<OptionalBinding> notes_shortcut;
  Guarded<OptionalBinding> history_shortcut;
  Guarded<OptionalBinding> polish_shortcut;
  Guarded<OptionalBinding> paste_recent_shortcut;
  Guarded<OptionalBinding> hide_for_hour_shortcut;
};

inline constexpr const char* kShortcutStateUnavailable = "Shortcut state is unavailable";

}  // namespace quillo::shortcuts
