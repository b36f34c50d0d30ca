// The no-focus and input-shape operations of the gtk backend's windows.
#pragma once

#include <vector>

#include "framework/framework.h"

typedef struct _GtkWindow GtkWindow;
typedef struct _GtkWidget GtkWidget;

namespace quillo::framework::gtk {

// One box of an input shape in GDK's logical pixels.
struct ShapeBox {
  int x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const ShapeBox&, const ShapeBox&) = default;
};

// The shape as boxes GDK can take: each rectangle scaled down to logical pixels (its edges
// rounded outwards) and its rounded corners laid out row by row. Coordinates are first limited
// to X11's 16-bit range, so no rectangle gives more rows than that range holds.
std::vector<ShapeBox> input_shape_boxes(const std::vector<InputShapeRect>& shape, int scale);

// Main thread only.
void set_window_focusable(GtkWindow* window, bool focusable);
void set_window_input_shape(GtkWindow* window, const std::vector<InputShapeRect>& shape);
// The part of the window the screen shows (the X Shape extension's bounding region): the shape's
// boxes, or the whole window when there is no shape.
void set_window_visible_shape(GtkWindow* window, const std::vector<InputShapeRect>* shape);
// The tooltips the view shows take no clicks: a tooltip laid over a control (near the screen's
// edge it opens over the pointer's way) would swallow the press meant for the control beneath.
void let_tooltips_pass_clicks(GtkWidget* view);

}  // namespace quillo::framework::gtk
