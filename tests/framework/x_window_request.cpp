/*
 * Fills one XWindowRequest by asking the X server for a window's properties, hints, input shape,
 * geometry and title in turn, over a connection opened and closed within the call. Where a
 * property or hint is absent the field keeps its default, so a caller cannot tell unset from
 * default.
 */
#include "x_window_request.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

namespace quillo::framework::gtk {

XWindowRequest read_x_window(std::uintptr_t handle) {
  XWindowRequest request;
  Display* display = XOpenDisplay(nullptr);
  if (!display) return request;
  ::Window window = static_cast<::Window>(handle);
  auto property = [&](const char* name, Atom type, auto&& use) {
    Atom actual_type;
    int format;
    unsigned long count, remaining;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 64, False, type, &actual_type,
                           &format, &count, &remaining, &data) == Success &&
        data) {
      // Xlib hands back 32-bit items as an array of long, even where long has 64 bits. The data is
      // freed right after, so the callback must copy what it keeps.
      use(reinterpret_cast<long*>(data), count);
      XFree(data);
    }
  };
  property("_NET_WM_STATE", XA_ATOM, [&](long* atoms, unsigned long count) {
    for (unsigned long i = 0; i < count; ++i) {
      char* name = XGetAtomName(display, static_cast<Atom>(atoms[i]));
      request.net_wm_state.emplace_back(name);
      XFree(name);
    }
  });
  property("_MOTIF_WM_HINTS", AnyPropertyType, [&](long* hints, unsigned long count) {
    // The third item counts only when bit 2 of the first is set: flags 2 with a third item of 0
    // gives decorated = false.
    if (count >= 3 && (hints[0] & 2)) request.decorated = hints[2] != 0;
  });
  if (XWMHints* hints = XGetWMHints(display, window)) {
    if (hints->flags & InputHint) request.accepts_input = hints->input;
    XFree(hints);
  }
  int ordering = 0;
  if (XRectangle* rectangles = XShapeGetRectangles(display, window, ShapeInput, &request.input_rectangles, &ordering))
    XFree(rectangles);
  ::Window root;
  int x, y;
  unsigned int width, height, border, depth;
  if (XGetGeometry(display, window, &root, &x, &y, &width, &height, &border, &depth)) {
    request.width = static_cast<int>(width);
    request.height = static_cast<int>(height);
  }
  XSizeHints size_hints{};
  long supplied = 0;
  if (XGetWMNormalHints(display, window, &size_hints, &supplied)) {
    // Limits are copied only when their flag is set, so unset ones stay 0.
    if (size_hints.flags & PMinSize) request.min_width = size_hints.min_width, request.min_height = size_hints.min_height;
    if (size_hints.flags & PMaxSize) request.max_width = size_hints.max_width, request.max_height = size_hints.max_height;
  }
  char* title = nullptr;
  if (XFetchName(display, window, &title) && title) {
    request.title = title;
    XFree(title);
  }
  XCloseDisplay(display);
  return request;
}

}  // namespace quillo::framework::gtk
