#include "notes_desktop/notes_window.h"

namespace quillo::notes_desktop {

context::WindowSpec fallback_notes_window_spec() {
  context::WindowSpec spec;
  spec.label = kNotesLabel;
  spec.url = "notes.html";
  spec.title = "Quillo Notes";
  spec.width = 680;
  spec.height = 520;
  spec.min_width = 400;
  spec.min_height = 320;
  spec.resizable = true;
  spec.visible = true;
  spec.decorations = false;
  spec.center = true;
  return spec;
}

Status show_notes_window(framework::App& app) {
  std::shared_ptr<framework::Window> window = app.get_window(kNotesLabel);
  if (!window) {
    auto created = app.create_window(fallback_notes_window_spec());
    if (!created) return std::move(created).take_error();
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
  return [&app] { (void)app.emit(notes_file::kStoreChangedEvent, nullptr); };
}

}  // namespace quillo::notes_desktop
