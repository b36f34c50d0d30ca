/*
 * Checks how a list of clickable boxes becomes one window region on the overlay, using the
 * in-memory system held by `Scene`. Some tests call `apply_overlay_hit_regions` directly with a
 * window handle and compare the resulting edges and corner ellipses. Others go through
 * `set_overlay_hit_regions`, which finds the window and its handle and restyles it before the
 * boxes are applied. Failures are set up before the call; afterwards the tests look at the error
 * text, the region the window has and the region handles left over.
 */
#include "overlay/hit_regions.h"

#include <gtest/gtest.h>

#include <limits>

#include "scene.h"

namespace quillo::overlay::testing {
namespace {

using platform::RegionShape;

constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

// A box turns from position and size into edges, and its radius is doubled into the ellipse's
// width and height: {0, 0, 100, 40, 20} gives right 100, bottom 40 and a 40 by 40 ellipse. Results
// too large for 32 bits stop at kMax: 2147483000 + 1000 would pass it, as would twice 2000000000,
// while twice 1073741823 is 2147483646 and still fits.
TEST(HitRegions, UnionOfTheBoxesInListOrderWithSaturatedEdges) {
  Scene scene;
  const std::vector<OverlayHitRegion> regions = {
      {0, 0, 100, 40, 20},                 // rounded: a 40 by 40 corner ellipse
      {0, 0, 0, 50, 5},                    // no width: skipped
      {10, 60, 30, 0, 0},                  // no height: skipped
      {110, 0, 50, 40, 0},                 // square corners
      {200, 0, 10, 10, 2'000'000'000},     // huge radius: the largest ellipse
      {300, 0, 10, 10, 1'073'741'823},     // the largest radius that doubles
      {2'147'483'000, 0, 1000, 10, 0},     // right edge saturates
      {-5, -5, 10, 10, -3},                // negative radius: square corners
  };
  ASSERT_TRUE(apply_overlay_hit_regions(scene.system, scene.overlay_handle(), regions));
  const std::vector<RegionShape> expected = {
      {0, 0, 100, 40, 40, 40},
      {110, 0, 160, 40, 0, 0},
      {200, 0, 210, 10, kMax, kMax},
      {300, 0, 310, 10, 2'147'483'646, 2'147'483'646},
      {2'147'483'000, 0, kMax, 10, 0, 0},
      {-5, -5, 5, 5, 0, 0},
  };
  EXPECT_EQ(scene.system.window_region(scene.overlay_handle()), expected);
  // The window has a region by now, so this count leaves out the one it took over; the pieces used
  // to build it must be gone.
  EXPECT_EQ(scene.system.live_regions(), 0u);
}

// An empty shape list is a region that no click can hit. It differs from std::nullopt, which
// stands for a window that was never given a region.
TEST(HitRegions, NothingClickableGivesAnEmptyRegion) {
  for (const auto& regions : {std::vector<OverlayHitRegion>{}, std::vector<OverlayHitRegion>{{0, 0, -1, 10, 0}}}) {
    Scene scene;
    ASSERT_TRUE(apply_overlay_hit_regions(scene.system, scene.overlay_handle(), regions));
    EXPECT_EQ(scene.system.window_region(scene.overlay_handle()), std::vector<RegionShape>{});
    EXPECT_EQ(scene.system.live_regions(), 0u);
  }
}

// A fault's number is how many calls succeed before the one that fails. CreateRect makes the
// accumulator first, so 1 hits the first square entry and 2 the second, which is the third box
// because the rounded one between them uses CreateRoundRect.
TEST(HitRegions, EveryFailingStepLeaksNoRegionAndKeepsThePreviousOne) {
  struct Case {
    const char* step;
    Fault fault;
    std::string error;
  };
  const Case cases[] = {
      {"the empty accumulator", {Op::CreateRect}, "Failed to create overlay hit region"},
      {"a rounded entry", {Op::CreateRoundRect}, "Failed to create overlay hit subregion"},
      {"a square entry", {Op::CreateRect, 1}, "Failed to create overlay hit subregion"},
      {"the second square entry", {Op::CreateRect, 2}, "Failed to create overlay hit subregion"},
      {"combining the first entry", {Op::CombineRegions}, "Failed to combine overlay hit regions"},
      {"combining the last entry", {Op::CombineRegions, 2}, "Failed to combine overlay hit regions"},
      {"giving the window the region", {Op::SetWindowRegion}, "Failed to apply overlay hit region"},
  };
  const std::vector<OverlayHitRegion> regions = {{0, 0, 50, 20, 0}, {60, 0, 50, 20, 8}, {120, 0, 50, 20, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    Scene scene;
    ASSERT_TRUE(apply_overlay_hit_regions(scene.system, scene.overlay_handle(), {{1, 2, 3, 4, 0}}));
    auto previous = scene.system.window_region(scene.overlay_handle());

    // Injected only after the setup call, so the fault counts the calls of the second apply alone.
    scene.system.inject(c.fault);
    Status applied = apply_overlay_hit_regions(scene.system, scene.overlay_handle(), regions);

    ASSERT_FALSE(applied);
    EXPECT_EQ(applied.error(), c.error);
    EXPECT_EQ(scene.system.live_regions(), 0u);
    EXPECT_EQ(scene.system.window_region(scene.overlay_handle()), previous);
  }
}

TEST(SetOverlayHitRegions, RestylesTheWindowBeforeApplying) {
  Scene scene;
  ASSERT_TRUE(set_overlay_hit_regions(*scene.app, scene.state, scene.platform, {{0, 0, 10, 10, 0}}));
  EXPECT_TRUE(scene.system.window_style(scene.overlay_handle()) & platform::kNoActivateStyle);
  EXPECT_TRUE(scene.system.topmost(scene.overlay_handle()));
  EXPECT_EQ(scene.system.window_region(scene.overlay_handle()), (std::vector<RegionShape>{{0, 0, 10, 10, 0, 0}}));
}

TEST(SetOverlayHitRegions, RejectsWithTheFailingStepsText) {
  struct Case {
    const char* name;
    bool window_missing;
    bool handle_fails;
    std::optional<Fault> fault;
    std::string error;
  };
  const Case cases[] = {
      {"overlay closed", true, false, std::nullopt, "Overlay window is not available"},
      {"no native handle", false, true, std::nullopt, "no handle"},
      {"topmost position refused", false, false, Fault{Op::MakeTopmost}, "Access is denied. (0x80070005)"},
      {"region refused", false, false, Fault{Op::SetWindowRegion}, "Failed to apply overlay hit region"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene scene;
    // Read while the window still exists, because the region check at the end needs the handle
    // even after the close.
    auto handle = scene.overlay_handle();
    if (c.window_missing) {
      ASSERT_TRUE(scene.overlay()->close());
    }
    if (c.handle_fails) scene.overlay()->fail("native_handle", "no handle");
    if (c.fault) scene.system.inject(*c.fault);

    Status set = set_overlay_hit_regions(*scene.app, scene.state, scene.platform, {{0, 0, 10, 10, 4}});
    ASSERT_FALSE(set);
    EXPECT_EQ(set.error(), c.error);
    EXPECT_EQ(scene.system.window_region(handle), std::nullopt);
    EXPECT_EQ(scene.system.live_regions(), 0u);
  }
}

}  // namespace
}  // namespace quillo::overlay::testing
