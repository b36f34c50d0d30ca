/*
 * Binds four command names to the overlay's functions and reads the two argument types that are
 * the overlay's own. Each row names where it runs, where its parameters come from (the message,
 * the app or the shared state) and a lambda that passes them on. The lambdas hold no logic: checks
 * and errors belong to the functions they call, whose result is returned unchanged.
 */
#include "overlay/overlay_commands.h"

#include "overlay/hit_regions.h"
#include "overlay/overlay_window.h"
#include "platform/foreground_memory.h"
#include "platform/platform.h"

namespace quillo::overlay {

// The unnamed Tag parameter only selects the overload, since C++ cannot overload on the return
// type alone. These strings are the page's side of the contract, so renaming an enumerator is
// harmless but changing a string is not.
Result<OverlayPlacement> read_json(const OrderedJson& value, commands::Tag<OverlayPlacement>) {
  return commands::read_enum<OverlayPlacement>(value, {{"bottom-center", OverlayPlacement::BottomCenter},
                                                       {"top-center", OverlayPlacement::TopCenter},
                                                       {"left-center", OverlayPlacement::LeftCenter},
                                                       {"right-center", OverlayPlacement::RightCenter}});
}

// Sizes of 0 or less are not refused here; apply_overlay_hit_regions skips such boxes later.
Result<OverlayHitRegion> read_json(const OrderedJson& value, commands::Tag<OverlayHitRegion>) {
  commands::RecordReader reader(value, "OverlayHitRegion");
  OverlayHitRegion region;
  reader.required("x", region.x)
      .required("y", region.y)
      .required("width", region.width)
      .required("height", region.height)
      .required("radius", region.radius);
  return reader.finish(region);
}

commands::CommandRows overlay_command_rows() {
  using namespace commands;
  using framework::App;
  using platform::ForegroundMemory;
  using platform::Platform;
  // Within a row the entries of params stand in the order of the lambda's parameters, so the two
  // change together. All four run on the event loop because they work on the window.
  return {
      command("show_overlay", RunsOn::EventLoop,
              params(app(), state<OverlayState>(), state<ForegroundMemory>(), state<Platform>()),
              [](App& app, OverlayState& state, ForegroundMemory& foreground, Platform& platform) {
                return show_overlay(app, state, foreground, platform);
              }),
      command("hide_overlay", RunsOn::EventLoop, params(app()), [](App& app) { return hide_overlay(app); }),
      command("set_overlay_layout", RunsOn::EventLoop,
              params(arg<double>("width"), arg<double>("height"), arg<OverlayPlacement>("placement"), app(),
                     state<OverlayState>(), state<Platform>()),
              [](double width, double height, OverlayPlacement placement, App& app, OverlayState& state,
                 Platform& platform) { return set_overlay_layout(app, state, platform, width, height, placement); }),
      command("set_overlay_hit_regions", RunsOn::EventLoop,
              params(arg<std::vector<OverlayHitRegion>>("regions"), app(), state<OverlayState>(), state<Platform>()),
              [](std::vector<OverlayHitRegion> regions, App& app, OverlayState& state, Platform& platform) {
                // The list replaces the earlier one as a whole; boxes left out stop being
                // clickable.
                return set_overlay_hit_regions(app, state, platform, regions);
              }),
  };
}

}  // namespace quillo::overlay
