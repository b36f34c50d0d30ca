// The overlay's clickable regions: outside the page's control boxes the window is neither drawn
// nor hit, so the mouse reaches whatever lies beneath it.
#pragma once

#include <vector>

#include "core/result.h"
#include "framework/framework.h"
#include "overlay/layout.h"
#include "platform/platform.h"

namespace quillo::overlay {

// Makes the union of the regions the window's region. Every region made here is destroyed on
// each failure path; on success the window owns the union and the previous region is dropped.
Status apply_overlay_hit_regions(platform::Regions& regions, platform::NativeWindowHandle window,
                                 const std::vector<OverlayHitRegion>& hit_regions);

// The regions moved by (dx, dy) device pixels, saturating at the integer range.
std::vector<OverlayHitRegion> shifted_hit_regions(const std::vector<OverlayHitRegion>& hit_regions, std::int64_t dx,
                                                  std::int64_t dy);

// The command body: re-applies the no-activate style and topmost position, then the regions,
// which the state keeps once the window has them.
Status set_overlay_hit_regions(framework::App& app, OverlayState& state, const platform::Platform& platform,
                               const std::vector<OverlayHitRegion>& hit_regions);

}  // namespace quillo::overlay
