// Window regions: the part of a window that is drawn and takes the mouse.
#pragma once

#include <cstdint>

#include "platform/window_handle.h"

namespace quillo::platform {

using RegionHandle = std::uintptr_t;  // 0: no region

class Regions {
 public:
  virtual ~Regions() = default;

  // 0 when the system gives no region.
  virtual RegionHandle create_rect(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom) = 0;
  // A rectangle whose corners are quarters of an ellipse of the given width and height.
  virtual RegionHandle create_round_rect(std::int32_t left, std::int32_t top, std::int32_t right,
                                         std::int32_t bottom, std::int32_t ellipse_width,
                                         std::int32_t ellipse_height) = 0;
  // destination = a ∪ b (destination may be a); false on error.
  virtual bool combine_union(RegionHandle destination, RegionHandle a, RegionHandle b) = 0;
  virtual bool destroy(RegionHandle region) = 0;
  // Makes the region the window's own; on success the system owns it (and drops the window's
  // previous region), on failure the caller still does.
  virtual bool set_window_region(NativeWindowHandle window, RegionHandle region, bool redraw) = 0;
};

}  // namespace quillo::platform
