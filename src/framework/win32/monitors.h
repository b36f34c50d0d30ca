// Monitors as the framework describes them: the system's rectangles in physical pixels (the
// process is per-monitor DPI aware) and the monitor's effective scale.
#pragma once

#include <windows.h>

#include <optional>

#include "framework/framework.h"

namespace quillo::framework::win32 {

std::optional<Monitor> describe_monitor(HMONITOR monitor);
// The monitor showing most of the window (the nearest one when it is off every screen).
std::optional<Monitor> monitor_of(HWND window);
std::optional<Monitor> primary_monitor();

}  // namespace quillo::framework::win32
