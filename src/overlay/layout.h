// The overlay window's requested size and placement, and its clickable regions.
#pragma once

#include <cstdint>
#include <vector>

#include "core/guarded.h"

namespace quillo::overlay {

enum class OverlayPlacement : std::uint8_t { BottomCenter, TopCenter, LeftCenter, RightCenter };

struct OverlayLayout {
  double width = 360.0;   // CSS pixels
  double height = 96.0;   // CSS pixels
  OverlayPlacement placement = OverlayPlacement::BottomCenter;
};

// One clickable rounded rectangle, in device pixels relative to the window's top-left corner.
// Skipped unless width and height are greater than 0; a radius of 0 or less: square corners.
struct OverlayHitRegion {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t radius = 0;
  friend bool operator==(const OverlayHitRegion&, const OverlayHitRegion&) = default;
};

// The overlay's part of the application state: the layout last asked for, and the regions the
// window was last given (moved along when the window is placed again, see place_overlay).
struct OverlayState {
  Guarded<OverlayLayout> overlay_layout;
  Guarded<std::vector<OverlayHitRegion>> hit_regions;
};

inline constexpr const char* kOverlayLayoutUnavailable = "Overlay layout state is unavailable";

}  // namespace quillo::overlay
