/*
 * Shows, hides and focuses the main window, looking it up by label on each call and doing nothing
 * to it when it is absent. Closing merely hides it, so the same window can be raised again later.
 */
#include "shell/main_window.h"

namespace quillo::shell {

namespace {
constexpr const char* kMainLabel = "main";
}

void raise_main_window(framework::App& app) {
  auto main = app.get_window(kMainLabel);
  if (!main) return;
  (void)main->show();
  (void)main->unminimize();
  (void)main->set_focus();
}

Status focus_main(framework::App& app) {
  auto main = app.get_window(kMainLabel);
  if (!main) return {};
  return framework::show_unminimize_focus(*main);
}

Status set_main_taskbar_visibility(framework::App& app, ShellState& state, bool show) {
  (void)state.show_main_in_taskbar.write(show);
  auto main = app.get_window(kMainLabel);
  if (!main) return {};
  // The window call takes the opposite sense: show = true passes false.
  return main->set_skip_taskbar(!show);
}

void on_main_window_event(framework::Window& window, framework::WindowEvent& event) {
  // Windows with another label close as usual.
  if (event.kind() != framework::WindowEventKind::CloseRequested || window.label() != kMainLabel) return;
  event.prevent_close();
  (void)window.hide();
}

void on_second_instance(framework::App& app, std::vector<std::string>, std::string) { raise_main_window(app); }

}  // namespace quillo::shell
