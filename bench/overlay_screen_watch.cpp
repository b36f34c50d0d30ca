// What the screen shows of a window, read back from the X server every few milliseconds (on a
// display without a compositing manager the root window holds what is on the screen).
//
//   overlay_screen_watch changes <window id> <milliseconds>
//     prints how many times the window's picture changed over that time.
//   overlay_screen_watch buttons <window id> <seconds>
//     prints "<Unix time in ms> <0|1> <width>" at the start and whenever one of them changes:
//     1 while the window shows a white button (a row of 12 or more near-white pixels: the
//     recording pill's Finish button, the pills' Undo, Try again and Update), 0 otherwise (the
//     dock, the starting, processing and transform pills, whose white bars are 3 px wide); the
//     width of the window's input shape (the regions of what its page shows).
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(4);
constexpr int kButtonRun = 12;

struct Area {
  int x = 0, y = 0;
  unsigned width = 0, height = 0;
};

bool window_area(Display* display, Window window, Area& area) {
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, window, &attributes)) return false;
  Window child;
  XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &area.x, &area.y, &child);
  // Only the part on the screen (the overlay reaches beyond the work area's edge).
  const int screen_width = DisplayWidth(display, DefaultScreen(display));
  const int screen_height = DisplayHeight(display, DefaultScreen(display));
  const int left = std::max(area.x, 0), top = std::max(area.y, 0);
  const int right = std::min(area.x + attributes.width, screen_width);
  const int bottom = std::min(area.y + attributes.height, screen_height);
  if (right <= left || bottom <= top) return false;
  area = {left, top, static_cast<unsigned>(right - left), static_cast<unsigned>(bottom - top)};
  return true;
}

// The screen's pixels over the area as 0xRRGGBB, row by row; empty when it cannot be read.
std::vector<std::uint32_t> grab(Display* display, const Area& area) {
  XImage* image = XGetImage(display, DefaultRootWindow(display), area.x, area.y, area.width, area.height, AllPlanes, ZPixmap);
  if (!image) return {};
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(area.width) * area.height);
  for (unsigned row = 0; row < area.height; ++row)
    for (unsigned column = 0; column < area.width; ++column)
      pixels[row * area.width + column] = XGetPixel(image, static_cast<int>(column), static_cast<int>(row)) & 0xffffff;
  XDestroyImage(image);
  return pixels;
}

bool near_white(std::uint32_t pixel) {
  return ((pixel >> 16) & 0xff) >= 0xe0 && ((pixel >> 8) & 0xff) >= 0xe0 && (pixel & 0xff) >= 0xe0;
}

bool shows_button(const std::vector<std::uint32_t>& pixels, unsigned width) {
  for (std::size_t start = 0; start + width <= pixels.size(); start += width) {
    int run = 0;
    for (unsigned column = 0; column < width; ++column) {
      run = near_white(pixels[start + column]) ? run + 1 : 0;
      if (run >= kButtonRun) return true;
    }
  }
  return false;
}

int input_shape_width(Display* display, Window window) {
  int count = 0, ordering = 0;
  XRectangle* rectangles = XShapeGetRectangles(display, window, ShapeInput, &count, &ordering);
  int left = 0, right = 0;
  for (int i = 0; i < count; ++i) {
    if (i == 0 || rectangles[i].x < left) left = rectangles[i].x;
    if (i == 0 || rectangles[i].x + rectangles[i].width > right) right = rectangles[i].x + rectangles[i].width;
  }
  if (rectangles) XFree(rectangles);
  return right - left;
}

long long unix_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 || (std::strcmp(argv[1], "changes") != 0 && std::strcmp(argv[1], "buttons") != 0)) {
    std::fprintf(stderr, "usage: %s changes <window id> <milliseconds> | buttons <window id> <seconds>\n", argv[0]);
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "cannot open the display\n");
    return 1;
  }
  Window window = std::strtoul(argv[2], nullptr, 0);
  const bool count_changes = std::strcmp(argv[1], "changes") == 0;
  const double amount = std::strtod(argv[3], nullptr);
  const auto end = std::chrono::steady_clock::now() +
                   std::chrono::milliseconds(static_cast<long long>(count_changes ? amount : amount * 1000));
  std::setvbuf(stdout, nullptr, _IOLBF, 0);

  std::vector<std::uint32_t> previous;
  int changes = 0;
  int shown = -1, width = -1;
  while (std::chrono::steady_clock::now() < end) {
    Area area;
    // The window moves and resizes with what it shows: its place is read again each time.
    std::vector<std::uint32_t> pixels = window_area(display, window, area) ? grab(display, area) : std::vector<std::uint32_t>{};
    if (count_changes) {
      if (!previous.empty() && pixels != previous) ++changes;
      previous = std::move(pixels);
    } else if (!pixels.empty()) {
      int now = shows_button(pixels, area.width) ? 1 : 0;
      int shape = input_shape_width(display, window);
      if (now != shown || shape != width) std::printf("%lld %d %d\n", unix_ms(), now, shape);
      shown = now;
      width = shape;
    }
    std::this_thread::sleep_for(kPollInterval);
  }
  if (count_changes) std::printf("%d\n", changes);
  XCloseDisplay(display);
  return 0;
}
