#include "overlay/placement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "scene.h"

namespace quillo::overlay::testing {
namespace {

using P = OverlayPlacement;

struct FrameCase {
  const char* name;
  Monitor monitor;
  double width, height;
  P placement;
  OverlayFrame frame;
};

TEST(OverlayFrame, SizesAndAnchorsTheWindowOnTheWorkArea) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const Monitor full_hd = work_area(0, 0, 1920, 1040, 1.0);
  const FrameCase cases[] = {
      {"bottom edge, 12 pixels beyond it", full_hd, 360, 96, P::BottomCenter, {{360, 96}, {780, 956}}},
      {"top edge", full_hd, 360, 96, P::TopCenter, {{360, 96}, {780, -12}}},
      {"left edge raises the height to its minimum", full_hd, 120, 200, P::LeftCenter, {{120, 360}, {-12, 340}}},
      {"right edge at scale 2", work_area(0, 0, 1920, 1040, 2.0), 120, 200, P::RightCenter,
       {{240, 720}, {1704, 160}}},
      {"scale 1.5", work_area(0, 0, 2560, 1400, 1.5), 300, 80, P::BottomCenter, {{540, 144}, {1010, 1274}}},
      {"scale 1.125: the margin rounds -13.5 to -14", work_area(0, 0, 1920, 1040, 1.125), 360, 96, P::BottomCenter,
       {{405, 108}, {757, 946}}},
      {"scale 1.125 at the top", work_area(0, 0, 1920, 1040, 1.125), 360, 96, P::TopCenter,
       {{405, 108}, {757, -14}}},
      {"wider than the work area is cut to it", work_area(0, 0, 1920, 1040, 1.25), 5000, 96, P::BottomCenter,
       {{1920, 120}, {0, 935}}},
      {"second monitor", work_area(1920, 0, 1920, 1040, 1.0), 360, 96, P::TopCenter, {{360, 96}, {2700, -12}}},
      {"work area smaller than the minimum", work_area(100, 50, 200, 80, 1.0), 360, 96, P::BottomCenter,
       {{200, 80}, {100, 62}}},
      {"work area smaller than the vertical minimum", work_area(100, 50, 200, 80, 1.0), 96, 360, P::LeftCenter,
       {{96, 80}, {88, 50}}},
      {"empty work area", work_area(10, 20, 0, 0, 1.0), 360, 96, P::BottomCenter, {{1, 1}, {10, 31}}},
      {"not-a-number scale: margin 0 and the smallest window", work_area(0, 0, 1920, 1040, nan), 360, 96,
       P::BottomCenter, {{1, 1}, {959, 1039}}},
      {"not-a-number size takes the minimum", full_hd, nan, nan, P::BottomCenter, {{360, 96}, {780, 956}}},
      {"infinite scale saturates", work_area(0, 0, 1920, 1040, inf), 360, 96, P::BottomCenter,
       {{1920, 1040}, {0, std::numeric_limits<std::int32_t>::max()}}},
      {"negative scale insets the window", work_area(0, 0, 1920, 1040, -1.0), 360, 96, P::RightCenter,
       {{1, 1}, {1907, 519}}},
      {"coordinates beyond the signed range saturate",
       work_area(std::numeric_limits<std::int32_t>::max() - 10, 0, std::numeric_limits<std::uint32_t>::max(), 1040,
                 1.0),
       360, 96, P::RightCenter, {{360, 360}, {std::numeric_limits<std::int32_t>::max(), 340}}},
  };
  for (const FrameCase& c : cases) {
    SCOPED_TRACE(c.name);
    OverlayFrame frame = overlay_frame(c.monitor, c.width, c.height, c.placement);
    EXPECT_EQ(frame.size, c.frame.size);
    EXPECT_EQ(frame.position, c.frame.position);
  }
}

TEST(PlaceOverlayWindow, TakesTheCurrentMonitorElseThePrimaryOne) {
  struct Case {
    const char* name;
    std::optional<Monitor> current;
    const char* current_fails;
    std::optional<Monitor> primary;
    const char* primary_fails;
    std::optional<std::string> error;
    PhysicalPosition position;
  };
  const Monitor left = work_area(0, 0, 1920, 1040, 1.0);
  const Monitor right = work_area(1920, 0, 1920, 1040, 1.0);
  const Case cases[] = {
      {"current monitor", right, nullptr, left, nullptr, std::nullopt, {2700, 956}},
      {"no current monitor: primary", std::nullopt, nullptr, left, nullptr, std::nullopt, {780, 956}},
      {"neither", std::nullopt, nullptr, std::nullopt, nullptr, "No monitor available for overlay positioning", {}},
      {"primary query fails", std::nullopt, nullptr, left, "primary gone", "No monitor available for overlay positioning",
       {}},
      {"current query fails", right, "monitor query failed", left, nullptr, "monitor query failed", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene scene;
    auto window = scene.overlay();
    window->monitor = c.current;
    window->primary = c.primary;
    if (c.current_fails) window->fail("current_monitor", c.current_fails);
    if (c.primary_fails) window->fail("primary_monitor", c.primary_fails);

    Status placed = place_overlay_window(*window, 360, 96, P::BottomCenter);
    if (c.error) {
      ASSERT_FALSE(placed);
      EXPECT_EQ(placed.error(), *c.error);
      EXPECT_EQ(window->position, PhysicalPosition{});
    } else {
      ASSERT_TRUE(placed);
      EXPECT_EQ(window->position, c.position);
    }
  }
}

TEST(PlaceOverlayWindow, SetsTheSizeBeforeThePosition) {
  Scene scene;
  ASSERT_TRUE(place_overlay_window(*scene.overlay(), 400, 100, P::TopCenter));
  auto calls = scene.overlay()->calls();
  auto size_call = std::find(calls.begin(), calls.end(), "set_size");
  auto position_call = std::find(calls.begin(), calls.end(), "set_position");
  ASSERT_NE(size_call, calls.end());
  EXPECT_LT(size_call, position_call);
  EXPECT_EQ(scene.overlay()->size, (PhysicalSize{400, 100}));
}

TEST(PlaceOverlayWindow, FailedWindowOperationEndsThePlacement) {
  for (const char* operation : {"set_size", "set_position"}) {
    SCOPED_TRACE(operation);
    Scene scene;
    scene.overlay()->fail(operation, std::string(operation) + " refused");
    Status placed = place_overlay_window(*scene.overlay(), 360, 96, P::BottomCenter);
    ASSERT_FALSE(placed);
    EXPECT_EQ(placed.error(), std::string(operation) + " refused");
    auto calls = scene.overlay()->calls();
    // The position is tried only after the size was set.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "set_position"), std::string(operation) == "set_size" ? 0 : 1);
  }
}

}  // namespace
}  // namespace quillo::overlay::testing
