/*
 * Turns rounded rectangles into plain boxes and applies them to a window, either as the area that
 * takes the pointer or as the area the screen shows. Both uses go through input_shape_boxes, which
 * scales each rectangle and hands it to add_rounded, so a click area and a visible area made from
 * the same shape agree. The input area is set through GTK, the visible one directly through the X
 * Shape extension, so the latter has no effect off X11 or before the window is realized.
 * Separately, a query-tooltip handler makes tooltip windows transparent to clicks.
 */
#include "framework/gtk/input_shape.h"

#include <gtk/gtk.h>
#include <gdk/gdkx.h>
#include <X11/extensions/shape.h>

#include <algorithm>
#include <cmath>

namespace quillo::framework::gtk {

namespace {

// The limits also make the casts to XRectangle's 16-bit fields fit: the widest box is 32767 +
// 32768 = 65535, the largest unsigned short.
constexpr double kCoordinateMin = -32768, kCoordinateMax = 32767;

double limited(std::int32_t value) { return std::clamp<double>(value, kCoordinateMin, kCoordinateMax); }

// Corner sizes are the full axes of the corner ellipse, hence the halving; a corner larger than
// the box shrinks to it. Example: a box 20 by 10 with corners 8 by 8 has rx = ry = 4. Row 0 has dy
// 0.875 and inset 2.06, so it is cut by 2 on each side and 16 wide; row 1 is cut by 1, rows 2 and
// 3 by nothing. Each row is mirrored at the bottom, and one box of height 2 fills the middle.
void add_rounded(std::vector<ShapeBox>& boxes, int left, int top, int right, int bottom, double corner_width,
                 double corner_height) {
  const int width = right - left, height = bottom - top;
  const double rx = std::min(corner_width, static_cast<double>(width)) / 2;
  const double ry = std::min(corner_height, static_cast<double>(height)) / 2;
  // A radius under half a pixel would cut nothing visible, and returning here also keeps the
  // division by ry below away from zero.
  if (rx < 0.5 || ry < 0.5) {
    boxes.push_back({left, top, width, height});
    return;
  }
  // Rounded up, so with height 5 and ry 2.5 there are 3 rows and the middle one is added twice;
  // the duplicate changes nothing once the boxes are united.
  const int corner_rows = static_cast<int>(std::ceil(ry));
  for (int row = 0; row < corner_rows; ++row) {
    double dy = (ry - (row + 0.5)) / ry;  // from the ellipse's centre line, in radii
    // At or past the centre line the edge is straight.
    double inset = dy <= 0 ? 0 : rx - rx * std::sqrt(std::max(0.0, 1 - dy * dy));
    int cut = static_cast<int>(std::lround(inset));
    // Near the tip of a full ellipse the cuts can meet, which leaves no row to add.
    if (width - 2 * cut <= 0) continue;
    boxes.push_back({left + cut, top + row, width - 2 * cut, 1});
    boxes.push_back({left + cut, bottom - 1 - row, width - 2 * cut, 1});
  }
  if (height > 2 * corner_rows) boxes.push_back({left, top + corner_rows, width, height - 2 * corner_rows});
}

}  // namespace

std::vector<ShapeBox> input_shape_boxes(const std::vector<InputShapeRect>& shape, int scale) {
  // A scale of zero or less counts as 1, which avoids dividing by zero.
  const double s = std::max(scale, 1);
  std::vector<ShapeBox> boxes;
  for (const InputShapeRect& rect : shape) {
    // Floor for the near edges and ceil for the far ones: at scale 2, edges -3 and 101 become -2
    // and 51, so no pixel at the border is lost.
    int left = static_cast<int>(std::floor(limited(rect.left) / s));
    int top = static_cast<int>(std::floor(limited(rect.top) / s));
    int right = static_cast<int>(std::ceil(limited(rect.right) / s));
    int bottom = static_cast<int>(std::ceil(limited(rect.bottom) / s));
    // Empty or inverted rectangles add nothing.
    if (right <= left || bottom <= top) continue;
    add_rounded(boxes, left, top, right, bottom, std::max(rect.corner_width, 0) / s,
                std::max(rect.corner_height, 0) / s);
  }
  return boxes;
}

// The two settings go together: the first says whether the window takes focus at all, the second
// whether it gets focus when it is shown.
void set_window_focusable(GtkWindow* window, bool focusable) {
  gtk_window_set_accept_focus(window, focusable);
  gtk_window_set_focus_on_map(window, focusable);
}

namespace {

// The caller destroys the region. The scale factor is read once here, so the shape has to be set
// again after the window's scale changes.
cairo_region_t* shape_region(GtkWindow* window, const std::vector<InputShapeRect>& shape) {
  cairo_region_t* region = cairo_region_create();
  for (const ShapeBox& box : input_shape_boxes(shape, gtk_widget_get_scale_factor(GTK_WIDGET(window)))) {
    cairo_rectangle_int_t rectangle{box.x, box.y, box.width, box.height};
    cairo_region_union_rectangle(region, &rectangle);
  }
  return region;
}

}  // namespace

// An empty shape gives an empty region, and the window then takes no pointer input at all; that
// differs from a null region, with which GTK would remove the shape.
void set_window_input_shape(GtkWindow* window, const std::vector<InputShapeRect>& shape) {
  cairo_region_t* region = shape_region(window, shape);
  gtk_widget_input_shape_combine_region(GTK_WIDGET(window), region);
  // GTK keeps its own copy of the region.
  cairo_region_destroy(region);
}

void set_window_visible_shape(GtkWindow* window, const std::vector<InputShapeRect>* shape) {
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
  if (!gdk_window || !GDK_IS_X11_WINDOW(gdk_window)) return;
  Display* display = GDK_WINDOW_XDISPLAY(gdk_window);
  ::Window xid = GDK_WINDOW_XID(gdk_window);
  if (!shape) {
    // Setting the mask None removes the bounding shape and brings back the whole window.
    XShapeCombineMask(display, xid, ShapeBounding, 0, 0, None, ShapeSet);
    return;
  }
  std::vector<XRectangle> rectangles;
  for (const ShapeBox& box : input_shape_boxes(*shape, gtk_widget_get_scale_factor(GTK_WIDGET(window))))
    rectangles.push_back({static_cast<short>(box.x), static_cast<short>(box.y), static_cast<unsigned short>(box.width),
                          static_cast<unsigned short>(box.height)});
  // With a shape that holds no boxes the count is 0, which hides the window entirely; only a null
  // shape means the whole window.
  XShapeCombineRectangles(display, xid, ShapeBounding, 0, 0, rectangles.data(), static_cast<int>(rectangles.size()),
                          ShapeSet, Unsorted);
}

namespace {

// Set through Xlib: GTK puts the tooltip window's own input shape back when it shows it.
void take_no_clicks(GtkWidget* window) {
  GdkWindow* gdk_window = gtk_widget_get_window(window);
  if (!gdk_window || !GDK_IS_X11_WINDOW(gdk_window)) return;
  // Zero rectangles make the input region empty, so presses go to whatever lies beneath.
  XShapeCombineRectangles(GDK_WINDOW_XDISPLAY(gdk_window), GDK_WINDOW_XID(gdk_window), ShapeInput, 0, 0, nullptr, 0,
                          ShapeSet, Unsorted);
}

// GTK makes one tooltip window per display when a tooltip is first asked for, before this
// handler runs; it is found among the toplevels by its type.
gboolean on_query_tooltip(GtkWidget*, int, int, gboolean, GtkTooltip*, gpointer) {
  static const char kPassesClicks[] = "quillo-tooltip-passes-clicks";
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* item = toplevels; item; item = item->next) {
    GtkWindow* window = GTK_WINDOW(item->data);
    if (gtk_window_get_type_hint(window) != GDK_WINDOW_TYPE_HINT_TOOLTIP) continue;
    // The mark on the window keeps this handler, which runs on each tooltip query, from connecting
    // to the same window again.
    if (g_object_get_data(G_OBJECT(window), kPassesClicks)) continue;
    // Connected after, so that it runs once GTK's own map handling has put its shape back.
    g_signal_connect_after(window, "map", G_CALLBACK(take_no_clicks), nullptr);
    // A tooltip already on screen will not emit map for this showing, so it is handled at once.
    if (gtk_widget_get_mapped(GTK_WIDGET(window))) take_no_clicks(GTK_WIDGET(window));
    g_object_set_data(G_OBJECT(window), kPassesClicks, GINT_TO_POINTER(1));
  }
  // Frees the list only; the windows belong to GTK.
  g_list_free(toplevels);
  return FALSE;  // the view's own handler fills the tooltip in
}

}  // namespace

void let_tooltips_pass_clicks(GtkWidget* view) {
  g_signal_connect(view, "query-tooltip", G_CALLBACK(on_query_tooltip), nullptr);
}

}  // namespace quillo::framework::gtk
