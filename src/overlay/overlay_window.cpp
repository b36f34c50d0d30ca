#include "overlay/overlay_window.h"

#include <algorithm>
#include <cmath>

#include "overlay/placement.h"

namespace quillo::overlay {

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
  }

  if (Status placed = place_overlay_window(*window, layout->width, layout->height, layout->placement); !placed)
    return placed;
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

Status set_overlay_layout(framework::App& app, OverlayState& state, double width, double height,
                          OverlayPlacement placement) {
  auto window = app.get_window(kOverlayLabel);
  if (!window) return err(kOverlayNotAvailable);
  if (!std::isfinite(width) || !std::isfinite(height)) return err(kDimensionsNotFinite);
  OverlayLayout layout{std::max(width, 1.0), std::max(height, 1.0), placement};
  if (!state.overlay_layout.write(layout)) return err(kOverlayLayoutUnavailable);
  return place_overlay_window(*window, layout.width, layout.height, layout.placement);
}

}  // namespace quillo::overlay
