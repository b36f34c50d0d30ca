// Where the overlay window goes: sized to its layout (at least its minimum, at most the work
// area) and anchored to one edge of the work area of its monitor.
#pragma once

#include "core/result.h"
#include "framework/framework.h"
#include "overlay/layout.h"

namespace quillo::overlay {

inline constexpr const char* kNoMonitor = "No monitor available for overlay positioning";

struct OverlayFrame {
  framework::PhysicalSize size;
  framework::PhysicalPosition position;
  friend bool operator==(const OverlayFrame&, const OverlayFrame&) = default;
};

// The window's physical size and position on this monitor for a layout of width by height CSS
// pixels. Defined for every input: a not-a-number scale or size, overflow and a work area
// smaller than the minimum all give a frame inside the integer ranges.
OverlayFrame overlay_frame(const framework::Monitor& monitor, double width, double height, OverlayPlacement placement);

// Sizes, then positions the window on its current monitor (else the primary one).
Status place_overlay_window(framework::Window& window, double width, double height, OverlayPlacement placement);

}  // namespace quillo::overlay
