/*
 * Finds one of the program's own windows by asking the framework for each fixed label in turn, so
 * a recreated window's new handle is seen.
 */
#include "platform/program_windows.h"

namespace quillo::platform {

std::shared_ptr<framework::Window> program_window_with_handle(framework::App& app, NativeWindowHandle handle) {
  if (handle == 0) return nullptr;
  for (const char* label : {"main", "overlay", "notes"}) {
    auto window = app.get_window(label);
    if (!window) continue;
    auto native = window->native_handle();
    if (native && *native == handle) return window;
  }
  return nullptr;
}

}  // namespace quillo::platform
