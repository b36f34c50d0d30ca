// The notes window as the desktop program brings it forward, and the store's change event on
// the framework's event bus. Kept apart from the store so the sidecar links no framework.
#pragma once

#include "context/window_spec.h"
#include "core/result.h"
#include "framework/framework.h"
#include "notes_file/store.h"

namespace quillo::notes_desktop {

inline constexpr const char* kNotesLabel = "notes";

// The definition a closed notes window is created again from: smaller than the start-up one,
// with a minimum size, not transparent, and visible at once.
context::WindowSpec fallback_notes_window_spec();

// Shows, restores and focuses the notes window, creating it when it was closed.
Status show_notes_window(framework::App& app);

// Hides the notes window when it reports itself visible; otherwise shows it.
Status toggle_notes_window(framework::App& app);

// Emits "notes:store-changed" with no payload to every window, ignoring a failure.
notes_file::StoreChangedEmitter store_changed_emitter(framework::App& app);

}  // namespace quillo::notes_desktop
