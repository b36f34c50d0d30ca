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

// The frame for a layout on the window's current monitor, else the primary one.
Result<OverlayFrame> overlay_frame_for(framework::Window& window, double width, double height,
                                       OverlayPlacement placement);

// A window that grows takes its new size before its new position, one that shrinks its new
// position first: in between it still covers the part the old and the new frame share (for a
// window anchored to an edge, all of the smaller one).
bool size_before_position(framework::PhysicalSize from, framework::PhysicalSize to);

// Gives the window the frame's size and position in that order, size first when the window's
// size cannot be read.
Status place_overlay_window(framework::Window& window, const OverlayFrame& frame);

}  // namespace quillo::overlay
