// The program's icon as a GdkPixbuf, for the windows and the tray.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "context/app_context.h"

namespace quillo::framework::gtk {

// A pixbuf that owns a copy of the pixels (the caller unrefs it), or null for an empty icon.
GdkPixbuf* icon_pixbuf(const context::WindowIcon& icon);

}  // namespace quillo::framework::gtk
