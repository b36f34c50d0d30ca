// A native window handle as the platform knows it (a window handle on Windows, an X11
// window id on Linux); 0 stands for no window.
#pragma once

#include <cstdint>

namespace quillo::platform {

using NativeWindowHandle = std::uintptr_t;

}  // namespace quillo::platform
