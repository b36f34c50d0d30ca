// A plain X window that reports the presses it receives, to show that clicks pass through
// another window above it. Prints "ready" once mapped, then "press {button} {x} {y}" per press,
// root coordinates. Usage: e2e_click_target <x> <y> <width> <height>
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s <x> <y> <width> <height>\n", argv[0]);
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "cannot open the display\n");
    return 1;
  }
  int screen = DefaultScreen(display);
  Window window = XCreateSimpleWindow(display, RootWindow(display, screen), std::atoi(argv[1]), std::atoi(argv[2]),
                                      std::atoi(argv[3]), std::atoi(argv[4]), 0, 0, WhitePixel(display, screen));
  XStoreName(display, window, "quillo-e2e-click-target");
  XSetWindowAttributes attributes{};
  attributes.override_redirect = True;
  XChangeWindowAttributes(display, window, CWOverrideRedirect, &attributes);
  XSelectInput(display, window, ButtonPressMask | StructureNotifyMask);
  XMapWindow(display, window);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == MapNotify) std::printf("ready\n");
    if (event.type == ButtonPress)
      std::printf("press %u %d %d\n", event.xbutton.button, event.xbutton.x_root, event.xbutton.y_root);
  }
}
