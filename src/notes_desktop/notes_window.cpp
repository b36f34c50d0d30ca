/*
 * Shows and hides the notes window and carries its size and position over from a closed window to
 * the next one. The close-request handler writes a reading into a NotesWindowPlace, and
 * show_notes_window builds a new window from it when none has the label. Both must reach the same
 * instance, the handler through its shared pointer and show through the app's state.
 */
#include "notes_desktop/notes_window.h"

namespace quillo::notes_desktop {

context::WindowSpec fallback_notes_window_spec() {
  context::WindowSpec spec;
  spec.label = kNotesLabel;
  spec.url = "notes.html";
  spec.title = "Quillo Notes";
  spec.width = 780;
  spec.height = 580;
  spec.min_width = 640;
  spec.min_height = 480;
  spec.resizable = true;
  spec.decorations = false;
  spec.transparent = true;
  spec.center = true;
  return spec;
}

void NotesWindowPlace::remember(framework::Window& window) {
  auto maximized = window.is_maximized();
  if (!maximized) return;
  // Returns before the size is read, so last_ keeps the unmaximized size from an earlier close.
  if (*maximized) {
    std::lock_guard lock(mutex_);
    maximized_ = true;
    return;
  }
  auto size = window.inner_size();
  auto scale = window.scale_factor();
  if (!size || !scale || *scale <= 0) return;
  auto position = window.outer_position();
  std::lock_guard lock(mutex_);
  maximized_ = false;
  // Stored in scale-independent units: 1560 by 1160 at scale 2 becomes 780 by 580. A failed
  // position reading still updates the size but drops any older position.
  last_ = Place{size->width / *scale, size->height / *scale,
                position ? std::optional(std::pair(position->x / *scale, position->y / *scale)) : std::nullopt};
}

context::WindowSpec NotesWindowPlace::spec_for_recreation() const {
  context::WindowSpec spec = startup_;
  spec.visible = true;
  std::lock_guard lock(mutex_);
  if (!last_) return spec;
  spec.width = last_->width;
  spec.height = last_->height;
  if (last_->position) {
    spec.x = last_->position->first;
    spec.y = last_->position->second;
    spec.center = false;
  }
  return spec;
}

bool NotesWindowPlace::comes_back_maximized() const {
  std::lock_guard lock(mutex_);
  return maximized_;
}

framework::WindowEventHandler remember_notes_window_place(std::shared_ptr<NotesWindowPlace> place) {
  return [place](framework::Window& window, framework::WindowEvent& event) {
    // A close already prevented when this handler runs is not recorded, so the order of handlers
    // matters.
    if (event.kind() == framework::WindowEventKind::CloseRequested && !event.close_prevented() &&
        window.label() == kNotesLabel)
      place->remember(window);
  };
}

Status show_notes_window(framework::App& app) {
  std::shared_ptr<framework::Window> window = app.get_window(kNotesLabel);
  if (!window) {
    auto place = app.state().try_get<NotesWindowPlace>();
    context::WindowSpec spec = place ? place->spec_for_recreation() : fallback_notes_window_spec();
    // The fallback definition does not set this itself.
    spec.visible = true;
    auto created = app.create_window(spec);
    if (!created) return std::move(created).take_error();
    // A window that cannot be maximized is still there at its remembered size, and takes the focus.
    if (place && place->comes_back_maximized()) (void)(*created)->maximize();
    return (*created)->set_focus();
  }
  return framework::show_unminimize_focus(*window);
}

Status toggle_notes_window(framework::App& app) {
  std::shared_ptr<framework::Window> window = app.get_window(kNotesLabel);
  if (window) {
    auto visible = window->is_visible();
    if (visible && *visible) return window->hide();
  }
  return show_notes_window(app);
}

notes_file::StoreChangedEmitter store_changed_emitter(framework::App& app) {
  // Holds the app by reference, so the app must outlive the emitter.
  return [&app] { (void)app.emit(notes_file::kStoreChangedEvent, nullptr); };
}

}  // namespace quillo::notes_desktop
