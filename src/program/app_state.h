// The desktop program's application state, assembled from the parts the subsystems own. Each
// part is managed under its own type, so a subsystem's commands and handlers see only their
// part; every field sits behind its own lock. Nothing of it is saved, every start begins with
// the parts' initial values.
#pragma once

#include <memory>
#include <type_traits>

#include "audio/session_mute.h"
#include "insertion/insertion_state.h"
#include "overlay/layout.h"
#include "platform/foreground_memory.h"
#include "shell/shell_state.h"
#include "shortcuts/slots.h"

namespace quillo::program {

struct AppState {
  insertion::InsertionState insertion;
  audio::OtherAudioState other_audio;
  overlay::OverlayState overlay;
  shortcuts::ShortcutSlots shortcuts;
  platform::ForegroundMemory foreground;
  shell::ShellState shell;
};

// Manages every part of `state` on an AppBuilder or a StateStore; the parts share the state's
// life.
template <class Target>
void manage_app_state(Target& target, const std::shared_ptr<AppState>& state = std::make_shared<AppState>()) {
  auto manage_part = [&](auto& part) {
    (void)target.manage(std::shared_ptr<std::remove_reference_t<decltype(part)>>(state, &part));
  };
  manage_part(state->insertion);
  manage_part(state->other_audio);
  manage_part(state->overlay);
  manage_part(state->shortcuts);
  manage_part(state->foreground);
  manage_part(state->shell);
}

}  // namespace quillo::program
