// The program's own windows as the platform sees them: by their native handle.
#pragma once

#include <memory>

#include "framework/framework.h"
#include "platform/window_handle.h"

namespace quillo::platform {

// The window `main`, `overlay` or `notes` whose native handle this is, or null (a window that
// does not exist, or whose handle cannot be read, matches nothing).
std::shared_ptr<framework::Window> program_window_with_handle(framework::App& app, NativeWindowHandle handle);

}  // namespace quillo::platform
