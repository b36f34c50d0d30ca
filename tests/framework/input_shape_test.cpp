/*
 * Checks how input_shape_boxes turns rectangles into window boxes, first with a table of exact
 * results, then with a huge rectangle whose result is only bounded.
 */
#include "framework/gtk/input_shape.h"

#include <gtest/gtest.h>

#include <limits>

namespace quillo::framework::gtk {
namespace {

TEST(InputShapeBoxes, ScalesRoundsOutwardsAndLaysOutRoundedCorners) {
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  struct Case {
    const char* name;
    std::vector<InputShapeRect> shape;
    int scale;
    std::vector<ShapeBox> boxes;
  };
  // Shapes give left, top, right and bottom edges, then corner radii; boxes give x, y, width and
  // height. At scale 2, edges 1 and 21 become 0.5 and 10.5, rounded to 0 and 11.
  const Case cases[] = {
      {"square corners", {{0, 0, 10, 5, 0, 0}}, 1, {{0, 0, 10, 5}}},
      {"scale 2 rounds the edges outwards", {{1, 1, 21, 11, 0, 0}}, 2, {{0, 0, 11, 6}}},
      {"empty rectangles are skipped", {{5, 5, 5, 10, 0, 0}, {0, 9, 4, 3, 0, 0}}, 1, {}},
      {"rounded corners row by row",
       {{0, 0, 10, 10, 4, 4}},
       1,
       {{1, 0, 8, 1}, {1, 9, 8, 1}, {0, 1, 10, 1}, {0, 8, 10, 1}, {0, 2, 10, 6}}},
      {"beyond the 16-bit range: nothing left", {{40000, 0, 50000, 10, 0, 0}}, 1, {}},
      {"no shape at all", {}, 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(input_shape_boxes(c.shape, c.scale), c.boxes);
  }

  // The largest rectangle with the largest corners stays within the 16-bit range.
  auto huge = input_shape_boxes({{0, 0, kMax, kMax, kMax, kMax}}, 1);
  // Without the clamp, radii this large would ask for a box per row over billions of rows.
  EXPECT_LE(huge.size(), 2u * 32768u);
  for (const ShapeBox& box : huge) EXPECT_LE(box.x + box.width, 32767);
}

}  // namespace
}  // namespace quillo::framework::gtk
