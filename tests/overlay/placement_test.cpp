/*
 * Checks how the overlay window is placed, from the arithmetic that turns a monitor and a
 * requested size into a frame, through the choice of the monitor, to the size and position calls
 * that apply the frame. The arithmetic runs on hand-made monitors without a window. The other
 * tests build a fresh Scene for each row, so a failure planted for one row cannot reach the next,
 * and then read the result back from the testing window. Every test is a table, and SCOPED_TRACE
 * labels a failed expectation with its row.
 */
#include "overlay/placement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "scene.h"

namespace quillo::overlay::testing {
namespace {

using P = OverlayPlacement;

// The width and height are the request before scaling, while the expected frame is in the
// monitor's own pixels. At scale 2, a request of 120 by 200 on the right edge becomes 240 by 720,
// because the height is first raised to 360.
struct FrameCase {
  const char* name;
  Monitor monitor;
  double width, height;
  P placement;
  OverlayFrame frame;
};

// With the full_hd monitor, a 360 by 96 window at the bottom gets x = (1920 - 360) / 2 = 780 and y
// = 1040 - 96 + 12 = 956. The 12 is a margin that scales too and pushes the window past the edge.
// Halves in the centring are cut: at scale 1.125, (1920 - 405) / 2 = 757.5 gives 757.
TEST(OverlayFrame, SizesAndAnchorsTheWindowOnTheWorkArea) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const Monitor full_hd = work_area(0, 0, 1920, 1040, 1.0);
  // The later rows pin the order of the limits: the work area wins over the minimum size, and a
  // window is never smaller than 1 by 1, even on an empty work area. With scale -1 the margin
  // changes sign, so the right edge gives x = 1920 - 1 - 12 = 1907.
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

// A missing current monitor and a failed query for it are different cases: the first falls back to
// the primary monitor, the second ends with the query's own error although a primary exists. A
// failed primary query reads the same as having no monitor, and its text is dropped.
TEST(OverlayFrameFor, TakesTheCurrentMonitorElseThePrimaryOne) {
  struct Case {
    const char* name;
    std::optional<Monitor> current;
    const char* current_fails;
    std::optional<Monitor> primary;
    const char* primary_fails;
    std::optional<std::string> error;
    // Compared only when no error is expected. The second monitor starts at x = 1920, so the
    // centred 780 becomes 2700.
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

    auto frame = overlay_frame_for(*window, 360, 96, P::BottomCenter);
    if (c.error) {
      // Has to be an ASSERT: the next line reads the error, which exists only when the call
      // failed.
      ASSERT_FALSE(frame);
      EXPECT_EQ(frame.error(), *c.error);
    } else {
      ASSERT_TRUE(frame);
      EXPECT_EQ(frame->position, c.position);
    }
  }
}

// The window's operations in the order they were made.
std::vector<std::string> frame_calls(TestingWindow& window) {
  // Other recorded calls are left out, so the expected lists depend only on the two operations
  // that change the frame.
  std::vector<std::string> calls;
  for (const std::string& call : window.calls())
    if (call == "set_size" || call == "set_position") calls.push_back(call);
  return calls;
}

// One smaller dimension is enough to put the position first: going from 400 by 96 to 360 by 96
// does so with the height unchanged. An equal size counts as growing.
TEST(PlaceOverlayWindow, AGrowingWindowTakesItsSizeFirstAShrinkingOneItsPosition) {
  using Calls = std::vector<std::string>;
  const Calls size_first{"set_size", "set_position"}, position_first{"set_position", "set_size"};
  struct Case {
    const char* name;
    PhysicalSize from, to;
    const char* size_query_fails;
    Calls order;
  };
  // The last row shrinks from 207 to 96, which would put the position first if the size were
  // known. The failed size query is not an error for the caller: placement goes on, size first.
  const Case cases[] = {
      {"taller", {360, 96}, {360, 207}, nullptr, size_first},
      {"wider and taller", {360, 96}, {400, 207}, nullptr, size_first},
      {"same size", {360, 96}, {360, 96}, nullptr, size_first},
      {"shorter", {360, 207}, {360, 96}, nullptr, position_first},
      {"narrower", {400, 96}, {360, 96}, nullptr, position_first},
      {"size unknown", {360, 207}, {360, 96}, "no size", size_first},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene scene;
    auto window = scene.overlay();
    window->size = c.from;
    if (c.size_query_fails) window->fail("inner_size", c.size_query_fails);
    ASSERT_TRUE(place_overlay_window(*window, OverlayFrame{c.to, {780, 833}}));
    EXPECT_EQ(frame_calls(*window), c.order);
    // The order alone would not show that the right values were passed, so the window's final
    // state is checked as well.
    EXPECT_EQ(window->size, c.to);
    EXPECT_EQ(window->position, (PhysicalPosition{780, 833}));
  }
}

// Both orders are covered by the starting height: 96 equals the target and puts the size first,
// 207 is taller and puts the position first. When the first operation fails the second is not
// tried, and when the second fails the first has already been made.
TEST(PlaceOverlayWindow, FailedWindowOperationEndsThePlacement) {
  struct Case {
    const char* failing;
    PhysicalSize from;
    std::vector<std::string> tried;
  };
  const Case cases[] = {
      {"set_size", {360, 96}, {"set_size"}},
      {"set_position", {360, 96}, {"set_size", "set_position"}},
      {"set_position", {360, 207}, {"set_position"}},
      {"set_size", {360, 207}, {"set_position", "set_size"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.failing) + " from height " + std::to_string(c.from.height));
    Scene scene;
    // Repeated calls to overlay() look up the same window in the app, so the size and the failure
    // set here are what the placement meets.
    scene.overlay()->size = c.from;
    scene.overlay()->fail(c.failing, std::string(c.failing) + " refused");
    Status placed = place_overlay_window(*scene.overlay(), OverlayFrame{{360, 96}, {780, 956}});
    ASSERT_FALSE(placed);
    EXPECT_EQ(placed.error(), std::string(c.failing) + " refused");
    EXPECT_EQ(frame_calls(*scene.overlay()), c.tried);
  }
}

}  // namespace
}  // namespace quillo::overlay::testing
