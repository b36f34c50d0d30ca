// The desktop program's one application state record. Every field sits behind its own lock;
// nothing of it is saved, every start begins with the values below.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "audio/session_mute.h"
#include "core/guarded.h"
#include "overlay/layout.h"
#include "platform/window_handle.h"
#include "shortcuts/binding.h"

namespace quillo::program {

using shortcuts::ShortcutBinding;
using OptionalBinding = std::optional<ShortcutBinding>;

// Alt+X, not registered until the start-up defaults or a setter register it.
inline constexpr shortcuts::ToggleSlot kInitialToggleShortcut{{shortcuts::kAlt, shortcuts::ShortcutKey::KeyX}, false};

struct AppState {
  Guarded<std::optional<std::string>> recent_transcription;
  Guarded<std::vector<audio::SavedSessionMute>> muted_audio_sessions;
  Guarded<overlay::OverlayLayout> overlay_layout;
  Guarded<shortcuts::ToggleSlot> toggle_shortcut{kInitialToggleShortcut};
  Guarded<OptionalBinding> esc_cancel_shortcut;
  Guarded<OptionalBinding> hold_record_shortcut;
  Guarded<OptionalBinding> notes_shortcut;
  Guarded<OptionalBinding> history_shortcut;
  Guarded<OptionalBinding> polish_shortcut;
  Guarded<OptionalBinding> paste_recent_shortcut;
  Guarded<OptionalBinding> hide_for_hour_shortcut;
  Guarded<std::optional<platform::NativeWindowHandle>> last_foreground_window;
  Guarded<bool> show_main_in_taskbar{true};
};

// The sentences of the fields whose users report a broken lock.
inline constexpr const char* kRecentTranscriptionUnavailable = "Recent transcription state is unavailable";
inline constexpr const char* kAudioMuteUnavailable = "Audio mute state is unavailable";
inline constexpr const char* kOverlayLayoutUnavailable = "Overlay layout state is unavailable";
inline constexpr const char* kShortcutStateUnavailable = "Shortcut state is unavailable";

}  // namespace quillo::program
