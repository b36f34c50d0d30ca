#include "framework/gtk/input_shape.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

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
  EXPECT_LE(huge.size(), 2u * 32768u);
  for (const ShapeBox& box : huge) EXPECT_LE(box.x + box.width, 32767);
}

// A picture drawn as text, one character a pixel: '#' opaque, '+' alpha 128, '-' alpha 127, '.' clear.
std::vector<std::uint32_t> picture(const std::vector<std::string>& rows) {
  std::vector<std::uint32_t> pixels;
  for (const std::string& row : rows)
    for (char c : row) pixels.push_back(c == '#' ? 0xff101010u : c == '+' ? 0x80080808u : c == '-' ? 0x7f070707u : 0u);
  return pixels;
}

PaintedMask mask_of(const std::vector<std::string>& rows) {
  PaintedMask mask{static_cast<int>(rows[0].size()), static_cast<int>(rows.size()), {}};
  mask.pixels.assign(static_cast<std::size_t>(mask.width) * mask.height, 0);
  auto pixels = picture(rows);
  update_painted_mask(mask, reinterpret_cast<const unsigned char*>(pixels.data()), mask.width * 4, 0, 0, mask.width,
                      mask.height);
  return mask;
}

TEST(PaintedBoxes, OneBoxPerRunThatRepeatsTheRowAbove) {
  struct Case {
    const char* name;
    std::vector<std::string> rows;
    std::vector<ShapeBox> boxes;
  };
  const Case cases[] = {
      {"nothing painted", {"....", "...."}, {}},
      {"a rectangle is one box", {"......", ".###..", ".###..", "......"}, {{1, 1, 3, 2}}},
      {"half opaque counts, just under half does not", {"+-+"}, {{0, 0, 1, 1}, {2, 0, 1, 1}}},
      {"a rounded pill: its rows where they differ",
       {".####.", "######", "######", ".####."},
       {{1, 0, 4, 1}, {0, 1, 6, 2}, {1, 3, 4, 1}}},
      {"two pills side by side keep their own boxes",
       {"##..##", "##..##", "##...."},
       {{0, 0, 2, 3}, {4, 0, 2, 2}}},
      {"a run that only starts where a box above starts is a new box", {"##..", "###."}, {{0, 0, 2, 1}, {0, 1, 3, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(painted_boxes(mask_of(c.rows)), c.boxes);
  }
}

TEST(PaintedMask, APictureOfAPartChangesOnlyThatPartAndSaysWhetherItChanged) {
  PaintedMask mask = mask_of({"####", "####", "####"});
  // The pill shrank: a picture of the middle two columns, and of one beyond the mask's edge.
  auto cleared = picture({"...", "...", "..."});
  const auto* bytes = reinterpret_cast<const unsigned char*>(cleared.data());
  EXPECT_TRUE(update_painted_mask(mask, bytes, 3 * 4, 1, 0, 3, 3));
  EXPECT_EQ(painted_boxes(mask), (std::vector<ShapeBox>{{0, 0, 1, 3}}));
  EXPECT_FALSE(update_painted_mask(mask, bytes, 3 * 4, 1, 0, 3, 3)) << "the same picture again changes nothing";
  // A part that starts left of and above the mask: only its overlap is taken.
  auto painted = picture({"###", "###"});
  EXPECT_TRUE(update_painted_mask(mask, reinterpret_cast<const unsigned char*>(painted.data()), 3 * 4, -1, -1, 3, 2));
  EXPECT_EQ(painted_boxes(mask), (std::vector<ShapeBox>{{0, 0, 2, 1}, {0, 1, 1, 2}}));
}

}  // namespace
}  // namespace quillo::framework::gtk
