// Owns the screen's compositing-manager selection (_NET_WM_CM_S<screen>) until it is killed, as
// a compositing manager does: the programs on the display then take the screen as composited.
// It composites nothing. Prints "owner" once it holds the selection.
// Usage: e2e_compositor_stand_in
#include <X11/Xlib.h>

#include <cstdio>
#include <string>

int main() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "cannot open the display\n");
    return 1;
  }
  const int screen = DefaultScreen(display);
  const std::string name = "_NET_WM_CM_S" + std::to_string(screen);
  Atom selection = XInternAtom(display, name.c_str(), False);
  Window owner = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, 1, 1, 0, 0, 0);
  XSetSelectionOwner(display, selection, owner, CurrentTime);
  if (XGetSelectionOwner(display, selection) != owner) {
    std::fprintf(stderr, "%s is owned by another client\n", name.c_str());
    return 1;
  }
  std::printf("owner\n");
  std::fflush(stdout);
  for (XEvent event;;) XNextEvent(display, &event);
}
