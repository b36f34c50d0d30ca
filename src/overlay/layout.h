// The overlay window's requested size and placement.
#pragma once

#include <cstdint>

namespace quillo::overlay {

enum class OverlayPlacement : std::uint8_t { BottomCenter, TopCenter, LeftCenter, RightCenter };

struct OverlayLayout {
  double width = 360.0;   // CSS pixels
  double height = 96.0;   // CSS pixels
  OverlayPlacement placement = OverlayPlacement::BottomCenter;
};

}  // namespace quillo::overlay
