/*
 * Turns raw RGBA pixels into a pixbuf that owns its memory.
 */
#include "framework/gtk/icon_pixbuf.h"

namespace quillo::framework::gtk {

GdkPixbuf* icon_pixbuf(const context::WindowIcon& icon) {
  // A 2 by 2 icon needs 16 bytes; with fewer, GDK would read past the buffer's end.
  if (!icon.width || !icon.height || icon.rgba.size() < std::size_t{icon.width} * icon.height * 4) return nullptr;
  GdkPixbuf* view = gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                             static_cast<int>(icon.height), static_cast<int>(icon.width * 4), nullptr,
                                             nullptr);
  // The view only borrows the icon's pixels.
  GdkPixbuf* copy = gdk_pixbuf_copy(view);
  g_object_unref(view);
  return copy;
}

}  // namespace quillo::framework::gtk
