/*
 * Turns the page's list of rounded boxes into one native region and gives it to the overlay
 * window. The command body looks up the window, renews its style, applies the regions and only
 * then stores them, so a failure on the way leaves the stored list as it was. That list is what
 * shifted_hit_regions later moves when the window is placed again. Coordinates are added in 64
 * bits and clamped, so extreme input gives an edge at the integer limit and no overflow.
 */
#include "overlay/hit_regions.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "overlay/overlay_window.h"

namespace quillo::overlay {

namespace {

constexpr std::int32_t kLargestRadius = 1'073'741'823;  // twice this still fits a signed 32-bit number

std::int32_t saturating_sum(std::int64_t a, std::int64_t b) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(a + b, std::numeric_limits<std::int32_t>::min(),
                                                            std::numeric_limits<std::int32_t>::max()));
}

platform::RegionHandle create_entry(platform::Regions& regions, const OverlayHitRegion& hit) {
  std::int32_t right = saturating_sum(hit.x, hit.width);
  std::int32_t bottom = saturating_sum(hit.y, hit.height);
  if (hit.radius <= 0) return regions.create_rect(hit.x, hit.y, right, bottom);
  // The corner arguments are the full width and height of the corner ellipse, so a radius of 8
  // passes 16.
  std::int32_t corner = hit.radius > kLargestRadius ? std::numeric_limits<std::int32_t>::max() : 2 * hit.radius;
  return regions.create_round_rect(hit.x, hit.y, right, bottom, corner, corner);
}

}  // namespace

Status apply_overlay_hit_regions(platform::Regions& regions, platform::NativeWindowHandle window,
                                 const std::vector<OverlayHitRegion>& hit_regions) {
  // An empty rectangle seeds the union. With no usable box it stays empty, and the window is then
  // neither drawn nor hit anywhere.
  platform::RegionHandle combined = regions.create_rect(0, 0, 0, 0);
  if (combined == 0) return err("Failed to create overlay hit region");
  for (const OverlayHitRegion& hit : hit_regions) {
    if (hit.width <= 0 || hit.height <= 0) continue;
    platform::RegionHandle entry = create_entry(regions, hit);
    if (entry == 0) {
      regions.destroy(combined);
      return err("Failed to create overlay hit subregion");
    }
    bool joined = regions.combine_union(combined, combined, entry);
    // The union holds the shape itself by now, so the entry goes before the result is looked at,
    // which covers both outcomes.
    regions.destroy(entry);
    if (!joined) {
      regions.destroy(combined);
      return err("Failed to combine overlay hit regions");
    }
  }
  if (!regions.set_window_region(window, combined, /*redraw=*/true)) {
    regions.destroy(combined);
    return err("Failed to apply overlay hit region");
  }
  return {};
}

// Passing old minus new window position keeps a box still on the screen: a window moving from x
// 100 to 40 gives dx 60, and a box at 10 goes to 70, at screen x 110 both times.
std::vector<OverlayHitRegion> shifted_hit_regions(const std::vector<OverlayHitRegion>& hit_regions, std::int64_t dx,
                                                  std::int64_t dy) {
  std::vector<OverlayHitRegion> shifted = hit_regions;
  for (OverlayHitRegion& hit : shifted) {
    hit.x = saturating_sum(hit.x, dx);
    hit.y = saturating_sum(hit.y, dy);
  }
  return shifted;
}

Status set_overlay_hit_regions(framework::App& app, OverlayState& state, const platform::Platform& platform,
                               const std::vector<OverlayHitRegion>& hit_regions) {
  auto window = app.get_window(kOverlayLabel);
  if (!window) return err(kOverlayNotAvailable);
  auto handle = overlay_window_handle(*window);
  if (!handle) return std::move(handle).take_error();
  if (Status styled = make_overlay_non_activating(platform.windowing, *handle); !styled) return styled;
  if (Status applied = apply_overlay_hit_regions(platform.regions, *handle, hit_regions); !applied) return applied;
  (void)state.hit_regions.write(hit_regions);  // a broken lock only loses the moving along
  return {};
}

}  // namespace quillo::overlay
