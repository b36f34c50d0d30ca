// What the Linux desktop program's overlay does through the framework today.
#include "platform/linux_desktop.h"

#include <gtest/gtest.h>

#include "overlay/hit_regions.h"
#include "overlay/overlay_window.h"
#include "scene.h"

namespace quillo::overlay::testing {
namespace {

struct LinuxScene {
  std::shared_ptr<platform::LinuxDesktop> desktop = std::make_shared<platform::LinuxDesktop>();
  std::shared_ptr<platform::Platform> platform = platform::LinuxDesktop::platform_of(desktop);
  std::shared_ptr<TestingApp> app = TestingApp::create();
  OverlayState state;
  platform::ForegroundMemory foreground;

  // Main is made visible and focused by hand, so a test can tell whether showing the overlay took
  // the focus away.
  LinuxScene() {
    add_program_windows(*app);
    app->window("main")->visible = app->window("main")->focused = true;
    desktop->attach(app);
  }
};

TEST(LinuxOverlay, ShowsWithoutTakingTheFocusAndOnTop) {
  LinuxScene scene;
  auto overlay = scene.app->window("overlay");
  // Cleared first, so the check below proves that show_overlay turned it on.
  overlay->always_on_top = false;

  ASSERT_TRUE(show_overlay(*scene.app, scene.state, scene.foreground, *scene.platform));

  EXPECT_TRUE(overlay->visible);
  EXPECT_FALSE(overlay->focusable);
  EXPECT_FALSE(overlay->focused);
  EXPECT_TRUE(overlay->always_on_top);
  EXPECT_TRUE(scene.app->window("main")->focused);
  // The default layout is 360 by 96 and centred on x 960: 960 - 180 = 780, with the bottom edge at
  // 956 + 96 = 1052.
  EXPECT_EQ(overlay->position, (PhysicalPosition{780, 956}));
}

// The sides 18 + 100 and 18 + 40 become the edges 118 and 58, and the radius 20 a 40 by 40
// ellipse. The box without width is left out.
TEST(LinuxOverlay, HitRegionsBecomeTheWindowsInputShape) {
  LinuxScene scene;
  auto overlay = scene.app->window("overlay");
  ASSERT_TRUE(set_overlay_hit_regions(*scene.app, scene.state, *scene.platform, {{18, 18, 100, 40, 20}, {0, 0, 0, 9, 0}}));
  EXPECT_EQ(overlay->input_shape, (std::vector<framework::InputShapeRect>{{18, 18, 118, 58, 40, 40}}));
  EXPECT_EQ(scene.desktop->live_regions(), 0u);

  ASSERT_TRUE(set_overlay_hit_regions(*scene.app, scene.state, *scene.platform, {}));
  EXPECT_EQ(overlay->input_shape, std::vector<framework::InputShapeRect>{});  // every click passes through
}

// The window's own text does not reach the caller: a refused shape is reported with the fixed text
// of the apply step, and the region built for it is still released.
TEST(LinuxOverlay, RefusedInputShapeLeaksNothing) {
  LinuxScene scene;
  scene.app->window("overlay")->fail("set_input_shape", "no shape extension");
  Status set = set_overlay_hit_regions(*scene.app, scene.state, *scene.platform, {{0, 0, 10, 10, 0}});
  ASSERT_FALSE(set);
  EXPECT_EQ(set.error(), "Failed to apply overlay hit region");
  EXPECT_EQ(scene.desktop->live_regions(), 0u);
}

TEST(LinuxOverlay, InstalledDesktopIsThePlatformOnceTheAppRuns) {
  bool setup_ran = false;
  framework::AppBuilder builder;
  builder.setup([&](framework::App&) {
    setup_ran = true;
    return Status{};
  });
  // Installed after the program has set its own hook, so the installer has to keep that hook:
  // setup_ran must still become true when the builder's hook runs.
  platform::install_linux_desktop(builder);
  auto app = TestingApp::create();
  // The platform is looked up in the app's state further down, so what the builder manages has to
  // be put there first.
  builder.apply_managed_state(app->state());
  add_program_windows(*app);
  ASSERT_TRUE(builder.setup_hook()(*app));
  EXPECT_TRUE(setup_ran);

  auto platform = app->state().try_get<platform::Platform>();
  ASSERT_TRUE(platform);
  OverlayState state;
  platform::ForegroundMemory foreground;
  ASSERT_TRUE(show_overlay(*app, state, foreground, *platform));
  EXPECT_FALSE(app->window("overlay")->focusable);
  EXPECT_TRUE(app->window("overlay")->visible);
}

}  // namespace
}  // namespace quillo::overlay::testing
