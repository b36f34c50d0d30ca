// The notes window as the desktop program brings it forward, and the store's change event on
// the framework's event bus. Kept apart from the store so the sidecar links no framework.
#pragma once

#include <memory>
#include <mutex>
#include <optional>

#include "context/window_spec.h"
#include "core/result.h"
#include "framework/framework.h"
#include "notes_file/store.h"

namespace quillo::notes_desktop {

inline constexpr const char* kNotesLabel = "notes";

// The notes window's definition when the program's own is not known: the start-up window's.
context::WindowSpec fallback_notes_window_spec();

// How a closed notes window comes back: from the definition it was first made from, shown at
// once, at the size and place it had when it was closed (the definition's, centred, before
// any close), so that a close request loses nothing of how the user had it. A window closed
// while maximized comes back maximized, over the size it had before.
class NotesWindowPlace {
 public:
  explicit NotesWindowPlace(context::WindowSpec startup) : startup_(std::move(startup)) {}

  // Read from the window on its close request; a failed reading keeps what was known.
  void remember(framework::Window& window);
  context::WindowSpec spec_for_recreation() const;
  bool comes_back_maximized() const;

 private:
  struct Place {
    double width, height;
    std::optional<std::pair<double, double>> position;
  };
  const context::WindowSpec startup_;
  mutable std::mutex mutex_;
  std::optional<Place> last_;
  bool maximized_ = false;
};

// The window-event handler that has the place remember the notes window on its close requests.
framework::WindowEventHandler remember_notes_window_place(std::shared_ptr<NotesWindowPlace> place);

// Shows, restores and focuses the notes window, creating it when it was closed: as the managed
// NotesWindowPlace says, else from the fallback definition.
Status show_notes_window(framework::App& app);

// Hides the notes window when it reports itself visible; otherwise shows it.
Status toggle_notes_window(framework::App& app);

// Emits "notes:store-changed" with no payload to every window, ignoring a failure.
notes_file::StoreChangedEmitter store_changed_emitter(framework::App& app);

}  // namespace quillo::notes_desktop
