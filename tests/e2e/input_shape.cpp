// Prints a window's input shape (or with "bounding", the shape the screen shows of it), one
// rectangle "x y width height" a line, relative to the window: what XShapeGetRectangles reports
// (xwininfo -shape shows only the bounding shape's extents).
// Usage: e2e_input_shape <window id> [bounding]
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

int main(int argc, char** argv) {
  const bool bounding = argc == 3 && std::string_view(argv[2]) == "bounding";
  if (argc != 2 && !bounding) {
    std::fprintf(stderr, "usage: %s <window id> [bounding]\n", argv[0]);
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "cannot open the display\n");
    return 1;
  }
  int event_base = 0;
  int error_base = 0;
  if (!XShapeQueryExtension(display, &event_base, &error_base)) {
    std::fprintf(stderr, "the display has no SHAPE extension\n");
    return 1;
  }
  Window window = std::strtoul(argv[1], nullptr, 0);
  int count = 0;
  int ordering = 0;
  XRectangle* rectangles = XShapeGetRectangles(display, window, bounding ? ShapeBounding : ShapeInput, &count, &ordering);
  for (int i = 0; i < count; ++i)
    std::printf("%d %d %u %u\n", rectangles[i].x, rectangles[i].y, rectangles[i].width, rectangles[i].height);
  if (rectangles) XFree(rectangles);
  XCloseDisplay(display);
  return 0;
}
