/*
 * Turns a monitor handle from Windows into the framework's Monitor, with its full area, work area
 * and scale; both lookups go through describe_monitor.
 */
#include "framework/win32/monitors.h"

#include <shellscalingapi.h>

#include "framework/win32/win32_text.h"

namespace quillo::framework::win32 {
namespace {

PhysicalSize size_of(const RECT& rect) {
  return {static_cast<std::uint32_t>(rect.right - rect.left), static_cast<std::uint32_t>(rect.bottom - rect.top)};
}

}  // namespace

std::optional<Monitor> describe_monitor(HMONITOR monitor) {
  MONITORINFOEXW info{};
  // The size of the EX structure is what makes GetMonitorInfoW fill szDevice too.
  info.cbSize = sizeof info;
  if (!monitor || !::GetMonitorInfoW(monitor, &info)) return std::nullopt;
  UINT dpi_x = USER_DEFAULT_SCREEN_DPI, dpi_y = USER_DEFAULT_SCREEN_DPI;
  // If the DPI cannot be read the scale falls back to 1.0; a DPI of 144 gives 144 / 96 = 1.5. The
  // call requires dpi_y, but the scale does not use it.
  if (FAILED(::GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpi_x, &dpi_y))) dpi_x = USER_DEFAULT_SCREEN_DPI;
  return Monitor{narrow(info.szDevice),
                 {info.rcMonitor.left, info.rcMonitor.top},
                 size_of(info.rcMonitor),
                 {info.rcWork.left, info.rcWork.top},
                 size_of(info.rcWork),
                 static_cast<double>(dpi_x) / USER_DEFAULT_SCREEN_DPI};
}

std::optional<Monitor> monitor_of(HWND window) { return describe_monitor(::MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST)); }

std::optional<Monitor> primary_monitor() { return describe_monitor(::MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY)); }

}  // namespace quillo::framework::win32
