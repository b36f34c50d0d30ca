// The overlay window's native side: showing it without taking the focus, hiding it, and
// storing and applying its layout.
#pragma once

#include <memory>

#include "core/result.h"
#include "framework/framework.h"
#include "overlay/layout.h"
#include "platform/foreground_memory.h"
#include "platform/platform.h"

namespace quillo::overlay {

inline constexpr const char* kOverlayLabel = "overlay";
inline constexpr const char* kOverlayNotAvailable = "Overlay window is not available";
inline constexpr const char* kDimensionsNotFinite = "Overlay dimensions must be finite";

// The command bodies.
Status show_overlay(framework::App& app, OverlayState& state, platform::ForegroundMemory& foreground,
                    const platform::Platform& platform);
Status hide_overlay(framework::App& app);
Status set_overlay_layout(framework::App& app, OverlayState& state, const platform::Platform& platform, double width,
                          double height, OverlayPlacement placement);

// Builds the overlay window again after it was closed.
Result<std::shared_ptr<framework::Window>> create_overlay_window(framework::App& app);
// Adds the no-activate style and puts the window at the top of the topmost band.
Status make_overlay_non_activating(platform::Windowing& windowing, platform::NativeWindowHandle window);
Result<platform::NativeWindowHandle> overlay_window_handle(framework::Window& window);

}  // namespace quillo::overlay
