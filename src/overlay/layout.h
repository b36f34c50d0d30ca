// The overlay window's requested size and placement, and its clickable regions.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.h"

namespace quillo::overlay {

enum class OverlayPlacement : std::uint8_t { BottomCenter, TopCenter, LeftCenter, RightCenter };

// The placements' texts, in the order of the enumeration.
inline constexpr std::array<std::string_view, 4> kPlacementNames = {"bottom-center", "top-center", "left-center",
                                                                     "right-center"};

inline std::string_view placement_name(OverlayPlacement placement) {
  return kPlacementNames[static_cast<std::size_t>(placement)];
}

// The placement named by the text, or the unknown-variant sentence that lists the four names.
inline Result<OverlayPlacement> parse_overlay_placement(std::string_view text) {
  for (std::size_t i = 0; i < kPlacementNames.size(); ++i)
    if (kPlacementNames[i] == text) return static_cast<OverlayPlacement>(i);
  std::string message = "unknown variant `" + std::string(text) + "`, expected one of ";
  for (std::size_t i = 0; i < kPlacementNames.size(); ++i) {
    if (i > 0) message += ", ";
    message += "`" + std::string(kPlacementNames[i]) + "`";
  }
  return err(message);
}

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

}  // namespace quillo::overlay
