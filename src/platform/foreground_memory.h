// The application window the user last worked in, remembered when the overlay shows and when
// an insertion starts, so text still goes there after the program's own windows took the focus.
#pragma once

#include <optional>

#include "core/guarded.h"
#include "platform/window_handle.h"

namespace quillo::platform {

struct ForegroundMemory {
  Guarded<std::optional<NativeWindowHandle>> last_foreground_window;
};

}  // namespace quillo::platform
