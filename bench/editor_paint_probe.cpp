// Times what a person at the keyboard waits for, from outside the program: a key or a click
// sent through XTest, and the window's next repaint as XDamage reports it. It knows nothing of
// the page; it finds a top-level window by its title and acts on it.
//
//   editor_paint_probe <title> click <x> <y>          a click at a point of the window
//   editor_paint_probe <title> key <keysym>[+...]      one key (ctrl+End), once the window is quiet
//   editor_paint_probe <title> type <count> <gap-ms> <pause-every> <pause-ms>
//       <count> keys (x, a space every tenth), each timed from its press to the first repaint
//       after it; <gap-ms> after each repaint, <pause-ms> after every <pause-every> keys
//   editor_paint_probe <title> switch <x> <y> <rect>...
//       a click, timed to the first repaint after which every rectangle (x,y,w,h) of the window
//       shows other pixels than before the click
//   editor_paint_probe <title> keyshow <keysym>[+...] <timeout-ms> <rect>...
//       one key, once the window is quiet, timed to the first repaint after which every
//       rectangle shows other pixels than before it; exit status 3 when they did not all change
//       within the timeout (a page that holds the key until it is ready shows it late)
//   editor_paint_probe <title> shows <rect>
//       true when the rectangle holds more than one colour (something is drawn there)
//   editor_paint_probe <title> wait
//       true once the window exists and has painted
//
// Times go to standard output, one number of milliseconds per line.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Probe {
  Display* display = nullptr;
  Window window = 0;
  int damage_event = 0;
  Damage damage = 0;
};

std::optional<Window> find_window(Display* display, Window parent, const std::string& title) {
  Window root, parent_of;
  Window* children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display, parent, &root, &parent_of, &children, &count)) return std::nullopt;
  std::optional<Window> found;
  for (unsigned int i = 0; i < count && !found; ++i) {
    char* name = nullptr;
    if (XFetchName(display, children[i], &name) && name) {
      if (title == name) {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable)
          found = children[i];
      }
      XFree(name);
    }
    if (!found) found = find_window(display, children[i], title);
  }
  if (children) XFree(children);
  return found;
}

// Waits for one damage report of the window, at most `timeout_ms`; true when one came.
bool next_damage(Probe& probe, int timeout_ms) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    while (XPending(probe.display)) {
      XEvent event;
      XNextEvent(probe.display, &event);
      if (event.type == probe.damage_event + XDamageNotify) {
        XDamageSubtract(probe.display, probe.damage, None, None);
        XFlush(probe.display);
        return true;
      }
    }
    int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
    if (left <= 0) return false;
    pollfd fd{ConnectionNumber(probe.display), POLLIN, 0};
    poll(&fd, 1, left);
  }
}

// Until no repaint has come for `quiet_ms` (at most `limit_ms` in all).
void wait_quiet(Probe& probe, int quiet_ms, int limit_ms = 20000) {
  auto start = Clock::now();
  while (next_damage(probe, quiet_ms))
    if (ms_since(start) > limit_ms) return;
}

void press(Probe& probe, const std::string& combination, bool down) {
  std::vector<std::string> names;
  std::stringstream parts(combination);
  for (std::string part; std::getline(parts, part, '+');) names.push_back(part);
  auto keycode_of = [&](std::string name) {
    if (name == "ctrl") name = "Control_L";
    if (name == "shift") name = "Shift_L";
    if (name == "alt") name = "Alt_L";
    return XKeysymToKeycode(probe.display, XStringToKeysym(name.c_str()));
  };
  if (down)
    for (const auto& name : names) XTestFakeKeyEvent(probe.display, keycode_of(name), True, CurrentTime);
  else
    for (auto name = names.rbegin(); name != names.rend(); ++name)
      XTestFakeKeyEvent(probe.display, keycode_of(*name), False, CurrentTime);
  XFlush(probe.display);
}

void move_to(Probe& probe, int x, int y) {
  Window child;
  int root_x = 0, root_y = 0;
  XTranslateCoordinates(probe.display, probe.window, DefaultRootWindow(probe.display), x, y, &root_x, &root_y, &child);
  XTestFakeMotionEvent(probe.display, -1, root_x, root_y, CurrentTime);
  XFlush(probe.display);
}

void click(Probe& probe) {
  XTestFakeButtonEvent(probe.display, 1, True, CurrentTime);
  XTestFakeButtonEvent(probe.display, 1, False, CurrentTime);
  XFlush(probe.display);
}

struct Rect {
  int x, y, width, height;
};

std::vector<unsigned long> pixels_of(Probe& probe, const Rect& rect) {
  std::vector<unsigned long> pixels;
  XImage* image = XGetImage(probe.display, probe.window, rect.x, rect.y, rect.width, rect.height, AllPlanes, ZPixmap);
  if (!image) return pixels;
  pixels.reserve(static_cast<std::size_t>(rect.width) * rect.height);
  for (int y = 0; y < rect.height; ++y)
    for (int x = 0; x < rect.width; ++x) pixels.push_back(XGetPixel(image, x, y));
  XDestroyImage(image);
  return pixels;
}

int usage() {
  std::fprintf(stderr, "usage: editor_paint_probe <title> click|key|type|switch|keyshow|shows|wait ...\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return usage();
  Probe probe;
  probe.display = XOpenDisplay(nullptr);
  if (!probe.display) {
    std::fprintf(stderr, "editor_paint_probe: no display\n");
    return 1;
  }
  int error_base = 0, test_event = 0, test_error = 0, major = 0, minor = 0;
  if (!XDamageQueryExtension(probe.display, &probe.damage_event, &error_base) ||
      !XTestQueryExtension(probe.display, &test_event, &test_error, &major, &minor)) {
    std::fprintf(stderr, "editor_paint_probe: the display has no XDamage or XTest\n");
    return 1;
  }
  std::string title = argv[1], verb = argv[2];
  auto found = find_window(probe.display, DefaultRootWindow(probe.display), title);
  if (!found) {
    std::fprintf(stderr, "editor_paint_probe: no window \"%s\"\n", title.c_str());
    return 1;
  }
  probe.window = *found;
  // Without a window manager nothing raises or focuses a window: the main window may lie over
  // it and hold the keyboard.
  XRaiseWindow(probe.display, probe.window);
  XSetInputFocus(probe.display, probe.window, RevertToParent, CurrentTime);
  probe.damage = XDamageCreate(probe.display, probe.window, XDamageReportNonEmpty);
  XSync(probe.display, False);

  if (verb == "wait") return 0;
  if (verb == "shows" && argc == 4) {
    Rect rect{};
    if (std::sscanf(argv[3], "%d,%d,%d,%d", &rect.x, &rect.y, &rect.width, &rect.height) != 4) return usage();
    const std::vector<unsigned long> pixels = pixels_of(probe, rect);
    return !pixels.empty() && std::any_of(pixels.begin(), pixels.end(), [&](unsigned long pixel) { return pixel != pixels[0]; }) ? 0 : 3;
  }
  if (verb == "click" && argc == 5) {
    move_to(probe, std::atoi(argv[3]), std::atoi(argv[4]));
    wait_quiet(probe, 150);
    click(probe);
    wait_quiet(probe, 300);
    return 0;
  }
  if (verb == "key" && argc == 4) {
    wait_quiet(probe, 150);
    press(probe, argv[3], true);
    press(probe, argv[3], false);
    wait_quiet(probe, 300);
    return 0;
  }
  if (verb == "type" && argc == 7) {
    int count = std::atoi(argv[3]), gap = std::atoi(argv[4]), pause_every = std::atoi(argv[5]), pause = std::atoi(argv[6]);
    wait_quiet(probe, 300);
    for (int key = 0; key < count; ++key) {
      std::string name = key % 10 == 9 ? "space" : "x";
      auto start = Clock::now();
      press(probe, name, true);
      // A key into a long note on a loaded machine can take many seconds: the bench waits it out.
      bool painted = next_damage(probe, 120000);
      double took = ms_since(start);
      press(probe, name, false);
      if (!painted) {
        std::fprintf(stderr, "editor_paint_probe: no repaint within 120 s of a key\n");
        return 1;
      }
      std::printf("%.2f\n", took);
      std::fflush(stdout);
      int wait = pause_every > 0 && (key + 1) % pause_every == 0 ? pause : gap;
      std::this_thread::sleep_for(std::chrono::milliseconds(wait));
      // Repaints of the key's own after-effects (a second frame) are not the next key's.
      while (XPending(probe.display)) next_damage(probe, 0);
    }
    return 0;
  }
  if ((verb == "switch" && argc >= 6) || (verb == "keyshow" && argc >= 6)) {
    const bool by_key = verb == "keyshow";
    const int timeout_ms = by_key ? std::atoi(argv[4]) : 20000;
    std::vector<Rect> rects;
    for (int i = 5; i < argc; ++i) {
      Rect rect{};
      if (std::sscanf(argv[i], "%d,%d,%d,%d", &rect.x, &rect.y, &rect.width, &rect.height) != 4) return usage();
      rects.push_back(rect);
    }
    // The pointer's arrival repaints the row under it (hover): before the clock starts.
    if (!by_key) move_to(probe, std::atoi(argv[3]), std::atoi(argv[4]));
    wait_quiet(probe, 300);
    std::vector<std::vector<unsigned long>> before;
    for (const Rect& rect : rects) before.push_back(pixels_of(probe, rect));
    auto start = Clock::now();
    if (by_key) {
      press(probe, argv[3], true);
      press(probe, argv[3], false);
    } else {
      click(probe);
    }
    std::vector<bool> changed(rects.size(), false);
    for (;;) {
      const int left = timeout_ms - static_cast<int>(ms_since(start));
      if (left <= 0 || !next_damage(probe, left)) break;
      bool all = true;
      for (std::size_t i = 0; i < rects.size(); ++i) {
        if (!changed[i]) changed[i] = pixels_of(probe, rects[i]) != before[i];
        all = all && changed[i];
      }
      if (all) {
        std::printf("%.2f\n", ms_since(start));
        wait_quiet(probe, 300);
        return 0;
      }
    }
    std::fprintf(stderr, "editor_paint_probe: the rectangles did not all change within %d ms\n", timeout_ms);
    return by_key ? 3 : 1;
  }
  return usage();
}
