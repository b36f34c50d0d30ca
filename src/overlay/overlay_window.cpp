#include "overlay/overlay_window.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "overlay/hit_regions.h"
#include "overlay/placement.h"

namespace quillo::overlay {

namespace {

// Places the window for the layout. The page keeps what it shows where it was on the screen (its
// frame is anchored to the placement's edge) and sends the regions for the new frame only once
// the window has it; until then the regions the window had move along with it, so they too stay
// where they were on the screen. First their union with where they go, then only the latter: a
// pointer resting on a control never finds itself outside the window's shape, which the page
// would take for the pointer leaving (and close the dock's menu) before its new regions come.
Status place_overlay(framework::Window& window, OverlayState& state, const platform::Platform& platform,
                     const OverlayLayout& layout) {
  auto frame = overlay_frame_for(window, layout.width, layout.height, layout.placement);
  if (!frame) return std::move(frame).take_error();

  std::optional<std::vector<OverlayHitRegion>> moved_along;
  auto handle = overlay_window_handle(window);
  auto was = window.outer_position();
  auto regions = state.hit_regions.read();
  if (handle && was && regions && !regions->empty() && *was != frame->position) {
    std::vector<OverlayHitRegion> shifted = shifted_hit_regions(
        *regions, std::int64_t{was->x} - frame->position.x, std::int64_t{was->y} - frame->position.y);
    std::vector<OverlayHitRegion> both = *regions;
    both.insert(both.end(), shifted.begin(), shifted.end());
    // Without the union the window is placed as before; the page's next regions mend the shape.
    if (apply_overlay_hit_regions(platform.regions, *handle, both)) moved_along = std::move(shifted);
  }

  if (Status placed = place_overlay_window(window, *frame); !placed) return placed;
  if (moved_along && apply_overlay_hit_regions(platform.regions, *handle, *moved_along))
    (void)state.hit_regions.write(std::move(*moved_along));
  return {};
}

}  // namespace

Result<std::shared_ptr<framework::Window>> create_overlay_window(framework::App& app) {
  context::WindowSpec spec;
  spec.label = kOverlayLabel;
  spec.url = "overlay.html";
  spec.resizable = false;
  spec.visible = false;
  spec.decorations = false;
  spec.always_on_top = true;
  spec.skip_taskbar = true;
  spec.shadow = false;
  return app.create_window(spec);
}

Status make_overlay_non_activating(platform::Windowing& windowing, platform::NativeWindowHandle window) {
  std::uint64_t style = windowing.extended_style(window);
  (void)windowing.set_extended_style(window, style | platform::kNoActivateStyle);
  return windowing.make_topmost(window);
}

Result<platform::NativeWindowHandle> overlay_window_handle(framework::Window& window) {
  return window.native_handle();
}

Status show_overlay(framework::App& app, OverlayState& state, platform::ForegroundMemory& foreground,
                    const platform::Platform& platform) {
  if (platform::NativeWindowHandle foreground_window = platform.windowing.foreground_window(); foreground_window != 0)
    (void)foreground.last_foreground_window.write(foreground_window);  // kept as it was when the lock is broken

  auto layout = state.overlay_layout.read();
  if (!layout) return err(kOverlayLayoutUnavailable);

  std::shared_ptr<framework::Window> window = app.get_window(kOverlayLabel);
  if (window) {
    (void)window->set_always_on_top(true);
  } else {
    auto created = create_overlay_window(app);
    if (!created) return std::move(created).take_error();
    window = std::move(*created);
    (void)state.hit_regions.write({});  // the new window has none of the old one's regions
  }

  if (Status placed = place_overlay(*window, state, platform, *layout); !placed) return placed;
  auto handle = overlay_window_handle(*window);
  if (!handle) return std::move(handle).take_error();
  if (Status styled = make_overlay_non_activating(platform.windowing, *handle); !styled) return styled;
  platform.windowing.show_without_activation(*handle);
  return {};
}

Status hide_overlay(framework::App& app) {
  auto window = app.get_window(kOverlayLabel);
  if (!window) return {};
  return window->hide();
}

Status set_overlay_layout(framework::App& app, OverlayState& state, const platform::Platform& platform, double width,
                          double height, OverlayPlacement placement) {
  auto window = app.get_window(kOverlayLabel);
  if (!window) return err(kOverlayNotAvailable);
  if (!std::isfinite(width) || !std::isfinite(height)) return err(kDimensionsNotFinite);
  OverlayLayout layout{std::max(width, 1.0), std::max(height, 1.0), placement};
  if (!state.overlay_layout.write(layout)) return err(kOverlayLayoutUnavailable);
  return place_overlay(*window, state, platform, layout);
}

}  // namespace quillo::overlay
