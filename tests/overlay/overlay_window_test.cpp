#include "overlay/overlay_window.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "scene.h"

namespace quillo::overlay::testing {
namespace {

using P = OverlayPlacement;

void expect_layout(OverlayState& state, double width, double height, P placement) {
  auto layout = state.overlay_layout.read();
  ASSERT_TRUE(layout);
  EXPECT_EQ(layout->width, width);
  EXPECT_EQ(layout->height, height);
  EXPECT_EQ(layout->placement, placement);
}

TEST(SetOverlayLayout, ChecksInOrderWindowThenNumbersThenLock) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    bool window_missing;
    double width, height;
    bool broken_lock;
    bool no_monitor;
    std::optional<std::string> error;
    bool stored;
  };
  const Case cases[] = {
      {"missing window comes first", true, nan, 100, true, false, "Overlay window is not available", false},
      {"not-a-number width before the lock", false, nan, 100, true, false, "Overlay dimensions must be finite", false},
      {"infinite height", false, 300, inf, false, false, "Overlay dimensions must be finite", false},
      {"negative infinity", false, -inf, 100, false, false, "Overlay dimensions must be finite", false},
      {"broken lock", false, 300, 100, true, false, "Overlay layout state is unavailable", false},
      {"failed placement keeps the new layout", false, 300, 100, false, true,
       "No monitor available for overlay positioning", true},
      {"stored and placed", false, 300, 100, false, false, std::nullopt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene scene;
    if (c.broken_lock) scene.state.overlay_layout.break_lock();
    if (c.no_monitor) scene.overlay()->monitor = scene.overlay()->primary = std::nullopt;
    if (c.window_missing) {
      ASSERT_TRUE(scene.overlay()->close());
    }

    Status set = set_overlay_layout(*scene.app, scene.state, c.width, c.height, P::TopCenter);
    if (c.error) {
      ASSERT_FALSE(set);
      EXPECT_EQ(set.error(), *c.error);
    } else {
      ASSERT_TRUE(set);
    }
    if (!c.broken_lock) {
      if (c.stored) {
        expect_layout(scene.state, 300, 100, P::TopCenter);
      } else {
        expect_layout(scene.state, 360, 96, P::BottomCenter);
      }
    }
  }
}

TEST(SetOverlayLayout, StoresAtLeastOneAndPlacesAtLeastTheMinimum) {
  Scene scene;
  ASSERT_TRUE(set_overlay_layout(*scene.app, scene.state, 0, 0.5, P::BottomCenter));
  expect_layout(scene.state, 1, 1, P::BottomCenter);
  EXPECT_EQ(scene.overlay()->size, (PhysicalSize{360, 96}));
  EXPECT_EQ(scene.overlay()->position, (PhysicalPosition{780, 956}));
  EXPECT_FALSE(scene.overlay()->visible);  // placing neither shows nor hides
}

struct ShowScene : Scene {
  platform::MemorySystem::AppWindows external = system.add_application(u"Notepad", u"Edit");
  ShowScene() { system.set_foreground(external.window); }

  std::optional<platform::NativeWindowHandle> remembered() {
    auto value = foreground.last_foreground_window.read();
    return value ? *value : std::nullopt;
  }
};

TEST(ShowOverlay, PlacesStylesAndShowsWithoutActivating) {
  ShowScene scene;
  ASSERT_TRUE(scene.state.overlay_layout.write({400, 120, P::LeftCenter}));

  ASSERT_TRUE(show_overlay(*scene.app, scene.state, scene.foreground, scene.platform));

  EXPECT_EQ(scene.remembered(), scene.external.window);
  EXPECT_TRUE(scene.overlay()->always_on_top);
  EXPECT_EQ(scene.overlay()->size, (PhysicalSize{400, 360}));
  EXPECT_EQ(scene.overlay()->position, (PhysicalPosition{-12, 340}));
  EXPECT_TRUE(scene.system.window_style(scene.overlay_handle()) & platform::kNoActivateStyle);
  EXPECT_TRUE(scene.system.topmost(scene.overlay_handle()));
  EXPECT_TRUE(scene.system.shown(scene.overlay_handle()));
  EXPECT_EQ(scene.system.foreground(), scene.external.window);  // the focus stays where it was
}

TEST(ShowOverlay, NoActivateIsAddedToTheOtherStyleBits) {
  ShowScene scene;
  ASSERT_TRUE(scene.system.set_extended_style(scene.overlay_handle(), 0x80 | 0x08));
  ASSERT_TRUE(show_overlay(*scene.app, scene.state, scene.foreground, scene.platform));
  EXPECT_EQ(scene.system.window_style(scene.overlay_handle()), 0x80u | 0x08u | platform::kNoActivateStyle);
}

TEST(ShowOverlay, RemembersWhateverIsInTheForeground) {
  struct Case {
    const char* name;
    bool main_in_foreground;
    bool no_foreground;
    bool broken_lock;
  };
  const Case cases[] = {
      {"another application", false, false, false},
      {"the main window itself", true, false, false},
      {"no foreground window keeps the earlier one", false, true, false},
      {"broken lock: not remembered, no error", false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ShowScene scene;
    auto earlier = scene.system.add_window(u"Earlier");
    ASSERT_TRUE(scene.foreground.last_foreground_window.write(earlier));
    auto main = scene.app->window("main")->handle;
    if (c.main_in_foreground) scene.system.set_foreground(main);
    if (c.no_foreground) scene.system.set_foreground(0);
    if (c.broken_lock) scene.foreground.last_foreground_window.break_lock();

    ASSERT_TRUE(show_overlay(*scene.app, scene.state, scene.foreground, scene.platform));
    EXPECT_TRUE(scene.system.shown(scene.overlay_handle()));
    if (!c.broken_lock) {
      EXPECT_EQ(scene.remembered(), c.main_in_foreground ? main : c.no_foreground ? earlier : scene.external.window);
    }
  }
}

TEST(ShowOverlay, FailingStepEndsTheCommandAndTheWindowIsNotShown) {
  struct Case {
    const char* name;
    const char* window_failure;
    std::optional<Fault> system_failure;
    bool broken_layout;
    std::string error;
  };
  const Case cases[] = {
      {"broken layout lock", nullptr, std::nullopt, true, "Overlay layout state is unavailable"},
      {"placement", "current_monitor", std::nullopt, false, "refused"},
      {"native handle", "native_handle", std::nullopt, false, "refused"},
      {"topmost position", nullptr, Fault{Op::MakeTopmost}, false, "Access is denied. (0x80070005)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ShowScene scene;
    if (c.window_failure) scene.overlay()->fail(c.window_failure, "refused");
    if (c.system_failure) scene.system.inject(*c.system_failure);
    if (c.broken_layout) scene.state.overlay_layout.break_lock();

    Status shown = show_overlay(*scene.app, scene.state, scene.foreground, scene.platform);
    ASSERT_FALSE(shown);
    EXPECT_EQ(shown.error(), c.error);
    EXPECT_FALSE(scene.system.shown(scene.overlay_handle()));
  }
}

TEST(ShowOverlay, FailingAlwaysOnTopIsIgnored) {
  ShowScene scene;
  scene.overlay()->fail("set_always_on_top", "refused");
  ASSERT_TRUE(show_overlay(*scene.app, scene.state, scene.foreground, scene.platform));
  EXPECT_TRUE(scene.system.shown(scene.overlay_handle()));
}

TEST(ShowOverlay, ClosedOverlayIsCreatedAgainFromTheStoredLayout) {
  ShowScene scene;
  ASSERT_TRUE(set_overlay_layout(*scene.app, scene.state, 500, 100, P::TopCenter));
  ASSERT_TRUE(scene.overlay()->close());
  EXPECT_EQ(set_overlay_layout(*scene.app, scene.state, 800, 100, P::BottomCenter).error(),
            "Overlay window is not available");
  // The framework hands out handles in order; the system learns the new window's handle.
  scene.system.adopt_window(scene.app->window("notes")->handle + 1, u"Quillo");

  ASSERT_TRUE(show_overlay(*scene.app, scene.state, scene.foreground, scene.platform));

  auto overlay = scene.overlay();
  ASSERT_TRUE(overlay);
  const auto& spec = overlay->spec();
  EXPECT_EQ(spec.url, "overlay.html");
  EXPECT_FALSE(spec.resizable);
  EXPECT_FALSE(spec.visible);
  EXPECT_FALSE(spec.decorations);
  EXPECT_TRUE(spec.always_on_top);
  EXPECT_TRUE(spec.skip_taskbar);
  EXPECT_FALSE(spec.shadow);
  EXPECT_FALSE(spec.transparent);
  EXPECT_EQ(overlay->size, (PhysicalSize{500, 100}));
  EXPECT_EQ(overlay->position, (PhysicalPosition{710, -12}));
  EXPECT_TRUE(scene.system.shown(overlay->handle));
}

TEST(ShowOverlay, FailedCreationGivesTheFrameworksText) {
  ShowScene scene;
  ASSERT_TRUE(scene.overlay()->close());
  scene.app->fail_create("overlay", "no webview");
  Status shown = show_overlay(*scene.app, scene.state, scene.foreground, scene.platform);
  ASSERT_FALSE(shown);
  EXPECT_EQ(shown.error(), "no webview");
}

TEST(HideOverlay, HidesOrSucceedsWithoutAWindow) {
  Scene scene;
  scene.overlay()->visible = true;
  ASSERT_TRUE(hide_overlay(*scene.app));
  EXPECT_FALSE(scene.overlay()->visible);

  scene.overlay()->fail("hide", "hide refused");
  EXPECT_EQ(hide_overlay(*scene.app).error(), "hide refused");

  ASSERT_TRUE(scene.overlay()->close());
  EXPECT_TRUE(hide_overlay(*scene.app));
}

}  // namespace
}  // namespace quillo::overlay::testing
