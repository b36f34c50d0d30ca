/*
 * Checks how the overlay window is placed, shown, recreated and hidden, against an in-memory
 * system and a testing framework window. `set_overlay_layout` stores a layout in `OverlayState`
 * and places the window from it; `show_overlay` later reads that same layout, also when it has to
 * create the window again. Hit regions are kept in the same state, because a window that moves
 * must take them along. `ShapeTimeline` and `holds` replay such a move step by step to see that a
 * resting pointer never falls outside the window or its shape.
 */
#include "overlay/overlay_window.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "overlay/hit_regions.h"
#include "scene.h"

namespace quillo::overlay::testing {
namespace {

using P = OverlayPlacement;

// The ASSERT ends only this helper, not the test that calls it; a state that can't be read is
// still recorded as a failure.
void expect_layout(OverlayState& state, double width, double height, P placement) {
  auto layout = state.overlay_layout.read();
  ASSERT_TRUE(layout);
  EXPECT_EQ(layout->width, width);
  EXPECT_EQ(layout->height, height);
  EXPECT_EQ(layout->placement, placement);
}

// Several cases carry more than one fault, so the error text shows which check runs first. The
// missing window also has a width that is not a number and a broken lock, yet the window is
// reported; with the window present, the width is reported before the lock.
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
    // Both the current and the primary monitor are cleared, so that placement has none to use. By
    // then the layout is already stored, which is why this case fails and still expects the new
    // values.
    if (c.no_monitor) scene.overlay()->monitor = scene.overlay()->primary = std::nullopt;
    if (c.window_missing) {
      ASSERT_TRUE(scene.overlay()->close());
    }

    Status set = set_overlay_layout(*scene.app, scene.state, scene.platform, c.width, c.height, P::TopCenter);
    if (c.error) {
      ASSERT_FALSE(set);
      EXPECT_EQ(set.error(), *c.error);
    } else {
      ASSERT_TRUE(set);
    }
    // A broken lock leaves nothing to read back. Where the call failed before storing, the default
    // of 360 by 96 at the bottom centre must still be there.
    if (!c.broken_lock) {
      if (c.stored) {
        expect_layout(scene.state, 300, 100, P::TopCenter);
      } else {
        expect_layout(scene.state, 360, 96, P::BottomCenter);
      }
    }
  }
}

// Two lower limits apply. The stored numbers are raised to 1, so 0 and 0.5 both become 1, while
// the window itself gets at least 360 by 96. Its place follows from the raised size: x is 960 -
// 180 = 780 and the bottom edge is 956 + 96 = 1052.
TEST(SetOverlayLayout, StoresAtLeastOneAndPlacesAtLeastTheMinimum) {
  Scene scene;
  ASSERT_TRUE(set_overlay_layout(*scene.app, scene.state, scene.platform, 0, 0.5, P::BottomCenter));
  expect_layout(scene.state, 1, 1, P::BottomCenter);
  EXPECT_EQ(scene.overlay()->size, (PhysicalSize{360, 96}));
  EXPECT_EQ(scene.overlay()->position, (PhysicalPosition{780, 956}));
  EXPECT_FALSE(scene.overlay()->visible);  // placing neither shows nor hides
}

// Starts with another application's window in the foreground, so tests can see both that it is
// remembered and that it keeps the focus.
struct ShowScene : Scene {
  platform::MemorySystem::AppWindows external = system.add_application(u"Notepad", u"Edit");
  ShowScene() { system.set_foreground(external.window); }

  // Flattens the two optionals: a state that can't be read and a state with no window remembered
  // both come back as std::nullopt.
  std::optional<platform::NativeWindowHandle> remembered() {
    auto value = foreground.last_foreground_window.read();
    return value ? *value : std::nullopt;
  }
};

// For a side placement the height has the larger minimum: 120 is raised to 360, while the width of
// 400 stays. With the window centred on y 520, its top is 520 - 180 = 340.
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
  // Bits set beforehand must survive, so show_overlay has to read the style and add its own bit to
  // it instead of writing a fixed value.
  ASSERT_TRUE(scene.system.set_extended_style(scene.overlay_handle(), 0x80 | 0x08));
  ASSERT_TRUE(show_overlay(*scene.app, scene.state, scene.foreground, scene.platform));
  EXPECT_EQ(scene.system.window_style(scene.overlay_handle()), 0x80u | 0x08u | platform::kNoActivateStyle);
}

// The program's own main window counts as a foreground window like any other. With no foreground
// window the earlier value stays, and a state that can't be written does not stop the overlay from
// being shown.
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
    // A value distinct from both foreground candidates, so keeping it and overwriting it give
    // different results.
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

// Each case breaks one step that comes before the show. `window_failure` names the framework
// window's method to refuse, and its text reaches the caller as it is; the window must stay
// unshown whichever step fails.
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

// The framework's always-on-top call may fail without ending the command. The system's own topmost
// step is stricter: its failure does end it, as the test above shows.
TEST(ShowOverlay, FailingAlwaysOnTopIsIgnored) {
  ShowScene scene;
  scene.overlay()->fail("set_always_on_top", "refused");
  ASSERT_TRUE(show_overlay(*scene.app, scene.state, scene.foreground, scene.platform));
  EXPECT_TRUE(scene.system.shown(scene.overlay_handle()));
}

// The layout call made after the close is refused and must not store its width of 800. The new
// window therefore comes up from the earlier 500 by 100, at x 960 - 250 = 710.
TEST(ShowOverlay, ClosedOverlayIsCreatedAgainFromTheStoredLayout) {
  ShowScene scene;
  ASSERT_TRUE(set_overlay_layout(*scene.app, scene.state, scene.platform, 500, 100, P::TopCenter));
  ASSERT_TRUE(scene.overlay()->close());
  EXPECT_EQ(set_overlay_layout(*scene.app, scene.state, scene.platform, 800, 100, P::BottomCenter).error(),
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

// Records, for each region the overlay window is given, how many window operations came before
// it, so a test can replay the window's frames and shapes in the order they happened.
class ShapeTimeline final : public platform::Regions {
 public:
  ShapeTimeline(platform::MemorySystem& system, TestingWindow& window) : system_(system), window_(window) {}

  struct Shape {
    // The length of the window's call log when the region was set, so the region belongs just
    // before the call with this index.
    std::size_t window_calls;
    std::vector<platform::RegionShape> boxes;
  };
  std::vector<Shape> shapes;

  // The creating, combining and destroying calls go straight to the system; only handing a region
  // to the window is recorded.
  platform::RegionHandle create_rect(std::int32_t l, std::int32_t t, std::int32_t r, std::int32_t b) override {
    return system_.create_rect(l, t, r, b);
  }
  platform::RegionHandle create_round_rect(std::int32_t l, std::int32_t t, std::int32_t r, std::int32_t b,
                                           std::int32_t ew, std::int32_t eh) override {
    return system_.create_round_rect(l, t, r, b, ew, eh);
  }
  bool combine_union(platform::RegionHandle d, platform::RegionHandle a, platform::RegionHandle b) override {
    return system_.combine_union(d, a, b);
  }
  bool destroy(platform::RegionHandle region) override { return system_.destroy(region); }
  bool set_window_region(platform::NativeWindowHandle window, platform::RegionHandle region, bool redraw) override {
    // Read before the region is handed over, since on success it belongs to the window and its
    // handle is no longer the caller's to use. A refused region is not recorded, as the window
    // never had it.
    auto boxes = system_.region_shapes(region);
    if (!system_.set_window_region(window, region, redraw)) return false;
    shapes.push_back({window_.calls().size(), boxes.value_or(std::vector<platform::RegionShape>{})});
    return true;
  }

 private:
  platform::MemorySystem& system_;
  TestingWindow& window_;
};

struct Frame {
  std::int32_t x, y;
  std::uint32_t width, height;
};

// Takes a screen point and turns it into window pixels before testing it against the frame and
// then the boxes. The subtraction is done in 64 bits so it can't overflow. Right and bottom edges
// lie outside, as for a pixel range, and rounded corners are ignored, which does not matter for a
// point in the middle of a box.
bool holds(const Frame& frame, const std::vector<platform::RegionShape>& shape, std::int32_t px, std::int32_t py) {
  const std::int64_t wx = std::int64_t{px} - frame.x, wy = std::int64_t{py} - frame.y;
  if (wx < 0 || wy < 0 || wx >= frame.width || wy >= frame.height) return false;
  for (const platform::RegionShape& box : shape)
    if (box.left <= wx && wx < box.right && box.top <= wy && wy < box.bottom) return true;
  return false;
}

// A pointer resting on the middle of the dock while the page asks for a new layout: at every step
// (each size, position and region the window is given) it stays inside the window and its
// shape, and at the end the window's regions are the old ones where they were on the screen.
TEST(SetOverlayLayout, ThePointerOnAControlStaysInsideTheShapeWhileTheWindowChanges) {
  // The dock's region at the bottom of a 96 and of a 207 px tall window, and in a vertical one.
  const OverlayHitRegion dock{121, 46, 119, 38, 18}, grown_dock{121, 157, 119, 38, 18}, vertical_dock{29, 121, 38, 119, 18};
  struct Case {
    const char* name;
    OverlayHitRegion dock;
    OverlayLayout from, to;
    Frame from_frame, to_frame;
    std::vector<std::string> order;  // the window's operations
  };
  // Growing upward must size first. The pointer is at y 1021, so after moving to 845 it is 176
  // pixels down, outside a window still 96 tall; at the full 207 it is inside. Shrinking is the
  // reverse: sizing to 96 while the window is still at 845 would drop the pointer, so the move
  // comes first.
  const std::vector<std::string> size_first{"set_size", "set_position"}, position_first{"set_position", "set_size"};
  const Case cases[] = {
      {"bottom: grows upward for the menu", dock, {190, 90, P::BottomCenter}, {280, 207, P::BottomCenter},
       {780, 956, 360, 96}, {780, 845, 360, 207}, size_first},
      {"bottom: shrinks back down", grown_dock, {280, 207, P::BottomCenter}, {190, 90, P::BottomCenter},
       {780, 845, 360, 207}, {780, 956, 360, 96}, position_first},
      {"bottom: wider and taller", dock, {400, 96, P::BottomCenter}, {440, 207, P::BottomCenter},
       {760, 956, 400, 96}, {740, 845, 440, 207}, size_first},
      {"left: grows both ways from its centre", vertical_dock, {96, 360, P::LeftCenter}, {280, 420, P::LeftCenter},
       {-12, 340, 96, 360}, {-12, 310, 280, 420}, size_first},
      {"top: grows downward, nothing moves", dock, {190, 90, P::TopCenter}, {280, 207, P::TopCenter},
       {780, -12, 360, 96}, {780, -12, 360, 207}, size_first},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene scene;
    auto window = scene.overlay();
    ASSERT_TRUE(set_overlay_layout(*scene.app, scene.state, scene.platform, c.from.width, c.from.height,
                                   c.from.placement));
    const OverlayHitRegion& dock = c.dock;
    ASSERT_TRUE(set_overlay_hit_regions(*scene.app, scene.state, scene.platform, {dock}));
    ASSERT_EQ(window->position, (PhysicalPosition{c.from_frame.x, c.from_frame.y}));
    // The middle of the dock in screen pixels. In the first case it is 780 + 121 + 59 = 960 and
    // 956 + 46 + 19 = 1021.
    const std::int32_t px = c.from_frame.x + dock.x + dock.width / 2, py = c.from_frame.y + dock.y + dock.height / 2;
    ASSERT_TRUE(holds(c.from_frame, {{dock.x, dock.y, dock.x + dock.width, dock.y + dock.height}}, px, py));

    // Made only after the starting layout and regions are in place, so it records just the regions
    // set by the change under test.
    ShapeTimeline timeline(scene.system, *window);
    // Only the regions part is swapped for the recorder; the other parts are the scene's own, so
    // the change acts on the same window.
    platform::Platform recorded{scene.system, scene.system, timeline, scene.clock};
    const std::size_t calls_before = window->calls().size();
    ASSERT_TRUE(set_overlay_layout(*scene.app, scene.state, recorded, c.to.width, c.to.height, c.to.placement));

    // Replay: the window's frame and shape after each of its operations and each region.
    const auto calls = window->calls();
    Frame frame = c.from_frame;
    auto shape = scene.system.window_region(scene.overlay_handle()).value();
    std::vector<std::string> order;
    std::size_t next_shape = 0;
    // Runs one step past the last call, so regions set after the final window operation are
    // replayed too. Regions that came before a call are handled ahead of that call.
    for (std::size_t call = calls_before; call <= calls.size(); ++call) {
      for (; next_shape < timeline.shapes.size() && timeline.shapes[next_shape].window_calls == call; ++next_shape) {
        shape = timeline.shapes[next_shape].boxes;
        EXPECT_TRUE(holds(frame, shape, px, py)) << "after region " << next_shape;
      }
      if (call == calls.size()) break;
      if (calls[call] == "set_size") {
        frame.width = c.to_frame.width, frame.height = c.to_frame.height;
      } else if (calls[call] == "set_position") {
        frame.x = c.to_frame.x, frame.y = c.to_frame.y;
      } else {
        // Other logged calls change neither the size nor the position, so they are left out of the
        // order and need no check.
        continue;
      }
      order.push_back(calls[call]);
      EXPECT_TRUE(holds(frame, shape, px, py)) << "after " << calls[call];
    }
    EXPECT_EQ(order, c.order);
    EXPECT_EQ(window->size, (PhysicalSize{c.to_frame.width, c.to_frame.height}));
    EXPECT_EQ(window->position, (PhysicalPosition{c.to_frame.x, c.to_frame.y}));

    // The dock where it was on the screen, in the new window's pixels; kept for the next move.
    const OverlayHitRegion moved{dock.x + c.from_frame.x - c.to_frame.x, dock.y + c.from_frame.y - c.to_frame.y,
                                 dock.width, dock.height, dock.radius};
    // A region moves against the window so that it stays put on the screen. When the window goes
    // from y 956 to 845, the dock's y becomes 46 + 956 - 845 = 157, and 845 + 157 equals 956 + 46.
    EXPECT_EQ(scene.state.hit_regions.read(), std::vector<OverlayHitRegion>{moved});
    EXPECT_EQ(scene.system.window_region(scene.overlay_handle()),
              (std::vector<platform::RegionShape>{
                  {moved.x, moved.y, moved.x + moved.width, moved.y + moved.height, 36, 36}}));
    // A move takes two regions: first the union of the old and new places, which covers the
    // pointer on both sides of the move, then the moved boxes alone. If the top left corner stays
    // where it is, the old region still fits and none is set.
    EXPECT_EQ(timeline.shapes.size(), c.from_frame.x == c.to_frame.x && c.from_frame.y == c.to_frame.y ? 0u : 2u);
    EXPECT_EQ(scene.system.live_regions(), 0u);
  }
}

// Carrying the regions along is an extra that must not fail the layout: the window still gets its
// size and position. The two faults hit the first and the second region of a move, which are the
// union and the moved boxes.
TEST(SetOverlayLayout, RegionsThatCannotMoveAlongLeaveThePlacementAsItWas) {
  struct Case {
    const char* name;
    std::optional<Fault> fault;
    bool broken_lock;
    bool no_regions;
  };
  const Case cases[] = {
      {"no regions yet", std::nullopt, false, true},
      {"their union refused", Fault{Op::SetWindowRegion}, false, false},
      {"the moved ones refused", Fault{Op::SetWindowRegion, 1}, false, false},
      {"broken lock", std::nullopt, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene scene;
    ASSERT_TRUE(set_overlay_layout(*scene.app, scene.state, scene.platform, 190, 90, P::BottomCenter));
    if (!c.no_regions) {
      ASSERT_TRUE(set_overlay_hit_regions(*scene.app, scene.state, scene.platform, {{121, 46, 119, 38, 0}}));
    }
    if (c.broken_lock) scene.state.hit_regions.break_lock();
    if (c.fault) scene.system.inject(*c.fault);

    ASSERT_TRUE(set_overlay_layout(*scene.app, scene.state, scene.platform, 280, 207, P::BottomCenter));
    EXPECT_EQ(scene.overlay()->size, (PhysicalSize{360, 207}));
    EXPECT_EQ(scene.overlay()->position, (PhysicalPosition{780, 845}));
    EXPECT_EQ(scene.system.live_regions(), 0u);
    // With a fault at either region the stored box keeps its old y of 46; without one it would be
    // 157.
    if (!c.broken_lock && !c.no_regions) {
      // Kept only once the window has them where they went.
      const bool moved = !c.fault;
      EXPECT_EQ(scene.state.hit_regions.read(),
                (std::vector<OverlayHitRegion>{{121, moved ? 157 : 46, 119, 38, 0}}));
    }
  }
}

// The stored regions describe the closed window, so they are cleared when a new one is made.
// Otherwise a later layout change would move them along and give them to a window that never asked
// for them.
TEST(ShowOverlay, ARecreatedWindowStartsWithoutTheOldWindowsRegions) {
  ShowScene scene;
  ASSERT_TRUE(set_overlay_hit_regions(*scene.app, scene.state, scene.platform, {{121, 46, 119, 38, 0}}));
  ASSERT_TRUE(scene.overlay()->close());
  // The system has to know the new window's handle before show_overlay styles and shows it.
  scene.system.adopt_window(scene.app->window("notes")->handle + 1, u"Quillo");

  ASSERT_TRUE(show_overlay(*scene.app, scene.state, scene.foreground, scene.platform));
  EXPECT_EQ(scene.state.hit_regions.read(), std::vector<OverlayHitRegion>{});
  EXPECT_EQ(scene.system.window_region(scene.overlay()->handle), std::nullopt);
}

// Having no window counts as already hidden, unlike for set_overlay_layout, which reports it as an
// error. When the window exists and refuses to hide, its own text is passed on.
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
