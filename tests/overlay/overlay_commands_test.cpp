// The overlay's rows, called through the program's dispatcher.
#include <gtest/gtest.h>

#include <limits>

#include "program/program_commands.h"
#include "scene.h"

namespace quillo::overlay::testing {
namespace {

// Sends each invocation to the program's real dispatcher, so the tests cover command names,
// argument decoding and error texts along with the bodies.
framework::AppBuilder dispatching_builder() {
  framework::AppBuilder builder;
  builder.invoke_handler([](framework::CommandInvocation& call) { return program::dispatch_command(call); });
  return builder;
}

// The shared pointers use the aliasing constructor with an empty owner: they point at the scene's
// own members and delete nothing. The managed state is therefore usable only as long as the scene
// lives.
struct CommandScene : Scene {
  explicit CommandScene(bool manage_platform = true) : Scene(dispatching_builder()) {
    app->state().manage(std::shared_ptr<OverlayState>(std::shared_ptr<void>(), &state));
    app->state().manage(std::shared_ptr<platform::ForegroundMemory>(std::shared_ptr<void>(), &foreground));
    if (manage_platform) app->state().manage(std::shared_ptr<platform::Platform>(std::shared_ptr<void>(), &platform));
  }

  // Puts the outcome into one string to compare. The value is dumped as JSON, so a success without
  // a result reads "ok null" and an error text appears in double quotes.
  std::string call(const std::string& command, OrderedJson args) {
    auto settled = app->invoke(command, std::move(args));
    if (!settled) return "not found";
    return (settled->resolved ? "ok " : "rejected ") + settled->value.dump();
  }
};

// The calls share one scene and run in order. The infinite width decodes well and is turned down
// by the body, the two before it by the decoder; the layout read at the end is still the one from
// the first call.
TEST(OverlayCommands, DecodeTheirArgumentsBeforeTheBodyRuns) {
  CommandScene scene;
  const std::pair<OrderedJson, std::string> calls[] = {
      {{{"width", 300}, {"height", 100}, {"placement", "top-center"}}, "ok null"},
      {{{"width", 300}, {"height", 100}, {"placement", "middle"}},
       R"(rejected "invalid args `placement` for command `set_overlay_layout`: unknown variant `middle`, expected one of `bottom-center`, `top-center`, `left-center`, `right-center`")"},
      {{{"height", 100}, {"placement", "top-center"}},
       R"(rejected "invalid args `width` for command `set_overlay_layout`: command set_overlay_layout missing required key width")"},
      {{{"width", std::numeric_limits<double>::infinity()}, {"height", 100}, {"placement", "left-center"}},
       R"(rejected "Overlay dimensions must be finite")"},
  };
  for (const auto& [args, answer] : calls) EXPECT_EQ(scene.call("set_overlay_layout", args), answer) << args.dump();
  auto layout = scene.state.overlay_layout.read();
  EXPECT_EQ(layout->width, 300);
  EXPECT_EQ(layout->placement, OverlayPlacement::TopCenter);
}

// Unknown fields such as `extra` are ignored, while a missing field or a number outside 32 bits is
// rejected; 2147483648 is one more than the largest value.
TEST(OverlayCommands, HitRegionsAreReadAsSigned32BitRecords) {
  CommandScene scene;
  const std::pair<OrderedJson, std::string> calls[] = {
      {{{"regions", {{{"x", 1}, {"y", 2}, {"width", 3}, {"height", 4}, {"radius", 0}, {"extra", true}}}}}, "ok null"},
      {{{"regions", OrderedJson::array()}}, "ok null"},
      {{{"regions", {{{"x", 1}, {"y", 2}, {"width", 3}, {"height", 4}}}}},
       R"(rejected "invalid args `regions` for command `set_overlay_hit_regions`: missing field `radius`")"},
      {{{"regions", {{{"x", 2147483648LL}, {"y", 2}, {"width", 3}, {"height", 4}, {"radius", 0}}}}},
       R"(rejected "invalid args `regions` for command `set_overlay_hit_regions`: invalid value: integer `2147483648`, expected i32")"},
  };
  for (const auto& [args, answer] : calls) EXPECT_EQ(scene.call("set_overlay_hit_regions", args), answer) << args.dump();
  // The last accepted call had an empty list, so the region is empty; the rejected calls after it
  // changed nothing.
  EXPECT_EQ(scene.system.window_region(scene.overlay_handle()), std::vector<platform::RegionShape>{});
}

TEST(OverlayCommands, ShowAndHide) {
  CommandScene scene;
  EXPECT_EQ(scene.call("show_overlay", OrderedJson::object()), "ok null");
  EXPECT_TRUE(scene.system.shown(scene.overlay_handle()));
  // Set by hand so that the check below proves the hide cleared it; the show was checked through
  // the system instead.
  scene.overlay()->visible = true;
  EXPECT_EQ(scene.call("hide_overlay", OrderedJson::object()), "ok null");
  EXPECT_FALSE(scene.overlay()->visible);
}

TEST(OverlayCommands, WithoutThePlatformTheCommandIsRejectedBeforeItsBody) {
  CommandScene scene(/*manage_platform=*/false);
  EXPECT_EQ(scene.call("show_overlay", OrderedJson::object()),
            R"(rejected "state not managed for field `state` on command `show_overlay`. You must call `.manage()` before using this command")");
  // The outer optional tells whether the state could be read, the inner one whether a window is
  // remembered. None is, although show_overlay stores the foreground window when its body runs.
  EXPECT_EQ(scene.foreground.last_foreground_window.read(), std::make_optional(std::optional<platform::NativeWindowHandle>{}));
}

}  // namespace
}  // namespace quillo::overlay::testing
