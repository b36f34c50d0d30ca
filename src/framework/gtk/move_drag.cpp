/*
 * Starts a window manager move and then polls the primary button until it is up, at which point it
 * asks the window manager to cancel whatever is left of the move. The polling is a GLib timeout on
 * the main loop that holds its own reference to the window. The button state comes from the
 * display server on X11 and from GDK's device state elsewhere; the cancel message exists on X11
 * only.
 */
#include "framework/gtk/move_drag.h"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

namespace quillo::framework::gtk {

namespace {

// Polling is needed because the window manager grabs the pointer during a move, so the release
// need not reach this program.
constexpr guint kButtonWatchIntervalMs = 15;
constexpr long kMoveResizeCancel = 11;  // _NET_WM_MOVERESIZE_CANCEL
constexpr long kPrimaryButton = 1;
constexpr long kSourceApplication = 1;

// Whether the primary button is down now, as the display server has it.
bool primary_button_down(GtkWidget* widget) {
  GdkDisplay* display = gtk_widget_get_display(widget);
  if (GDK_IS_X11_DISPLAY(display)) {
    Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
    Window root = None, child = None;
    int root_x = 0, root_y = 0, x = 0, y = 0;
    unsigned int mask = 0;
    // A round trip to the server, so the answer does not depend on which events GTK has already
    // handled.
    XQueryPointer(xdisplay, DefaultRootWindow(xdisplay), &root, &child, &root_x, &root_y, &x, &y, &mask);
    return (mask & Button1Mask) != 0;
  }
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  GdkWindow* root = gdk_screen_get_root_window(gtk_widget_get_screen(widget));
  GdkModifierType mask = static_cast<GdkModifierType>(0);
  gdk_window_get_device_position(root, pointer, nullptr, nullptr, &mask);
  return (mask & GDK_BUTTON1_MASK) != 0;
}

// Asks the window manager to end a move of the window that may still be running; one that
// already ended on the release (which reached it before this message) ignores it.
void cancel_move(GtkWidget* widget) {
  GdkWindow* shown = gtk_widget_get_window(widget);
  GdkDisplay* display = gtk_widget_get_display(widget);
  if (!shown || !GDK_IS_X11_DISPLAY(display)) return;
  Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = GDK_WINDOW_XID(shown);
  event.xclient.message_type = gdk_x11_get_xatom_by_name_for_display(display, "_NET_WM_MOVERESIZE");
  event.xclient.format = 32;
  // l[0] and l[1], the pointer's root position, stay zero from the initialisation; a cancel has no
  // use for them.
  event.xclient.data.l[2] = kMoveResizeCancel;
  event.xclient.data.l[3] = kPrimaryButton;
  event.xclient.data.l[4] = kSourceApplication;
  // Window manager requests go to the root window with these two masks, the ones a window manager
  // selects there.
  XSendEvent(xdisplay, DefaultRootWindow(xdisplay), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
  // Sends the message now instead of leaving it in Xlib's buffer until some later call.
  XFlush(xdisplay);
}

gboolean watch_button(gpointer data) {
  auto* widget = static_cast<GtkWidget*>(data);
  // A window that has lost its GdkWindow also ends the watch; cancel_move then does nothing.
  if (gtk_widget_get_window(widget) && primary_button_down(widget)) return G_SOURCE_CONTINUE;
  cancel_move(widget);
  return G_SOURCE_REMOVE;
}

}  // namespace

void begin_move_while_button_held(GtkWindow* window) {
  GtkWidget* widget = GTK_WIDGET(window);
  if (!primary_button_down(widget)) return;
  GdkDisplay* display = gtk_widget_get_display(widget);
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  // There is no button event at hand to take the position and time from, so the pointer is asked
  // for its place and the time is left as current.
  gtk_window_begin_move_drag(window, 1, x, y, GDK_CURRENT_TIME);
  // The reference keeps the widget valid for watch_button even if the window is destroyed
  // meanwhile; GLib drops it when the timeout is removed.
  g_timeout_add_full(G_PRIORITY_DEFAULT, kButtonWatchIntervalMs, watch_button, g_object_ref(widget), g_object_unref);
}

}  // namespace quillo::framework::gtk
