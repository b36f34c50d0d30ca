/*
 * Sends a notification over D-Bus in asynchronous steps: the parameters are built up front, on_bus
 * makes the Notify call once the session bus is there, and on_notified takes the reply. One owned
 * reference to the parameters travels as callback data to on_bus, which releases it whether or not
 * there is a bus. Both callbacks need a running main loop.
 */
#include "framework/gtk/desktop_notifications.h"

#include <gio/gio.h>

#include <string>

#include "framework/said_once.h"

namespace quillo::framework::gtk {
namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";

// Once per run for each reason: a missing bus or service stays missing for every dictation.
void report(const char* what, GError* error) {
  report_once(std::string("quillo: the desktop notification could not be shown: ") + what + (error ? error->message : ""));
  // Frees the caller's error, which must not be used afterwards; null is accepted.
  g_clear_error(&error);
}

// The icon as the notification service's "image-data" hint: width, height, row stride, alpha, bits per
// sample, channels, pixels.
GVariant* image_data(const context::WindowIcon& icon) {
  const std::size_t stride = std::size_t{icon.width} * 4;
  // Copies the pixels, so the icon need not outlive the call. A 48 by 48 icon has a stride of 192
  // and 9216 bytes.
  GVariant* pixels = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, icon.rgba.data(), stride * icon.height, 1);
  return g_variant_new("(iiibii@ay)", static_cast<gint32>(icon.width), static_cast<gint32>(icon.height),
                       static_cast<gint32>(stride), TRUE, 8, 4, pixels);
}

GVariant* notify_parameters(const NotificationSender& sender, const std::string& title, const std::string& body) {
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  if (!sender.desktop_entry.empty())
    g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(sender.desktop_entry.c_str()));
  // An icon with fewer bytes than its size needs is left out, since image_data would read past its
  // end.
  if (sender.icon.width && sender.icon.height &&
      sender.icon.rgba.size() >= std::size_t{sender.icon.width} * sender.icon.height * 4)
    g_variant_builder_add(&hints, "{sv}", "image-data", image_data(sender.icon));
  // The 0 asks for a new notification rather than a replacement, the null gives an empty action
  // list, and -1 leaves the expiry to the service.
  return g_variant_new("(susssasa{sv}i)", sender.application_name.c_str(), 0u, sender.desktop_entry.c_str(),
                       title.c_str(), body.c_str(), nullptr, &hints, -1);
}

void on_notified(GObject* bus, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
  if (reply) g_variant_unref(reply);
  else report("", error);
}

void on_bus(GObject*, GAsyncResult* result, gpointer data) {
  GVariant* parameters = static_cast<GVariant*>(data);
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_finish(result, &error);
  if (!bus) {
    report("no session bus: ", error);
  } else {
    g_dbus_connection_call(bus, kService, kPath, kService, "Notify", parameters, G_VARIANT_TYPE("(u)"),
                           G_DBUS_CALL_FLAGS_NONE, -1, nullptr, on_notified, nullptr);
    g_object_unref(bus);
  }
  g_variant_unref(parameters);
}

}  // namespace

void send_desktop_notification(const NotificationSender& sender, const std::string& title, const std::string& body) {
  // A new variant is floating; sinking it makes the reference that on_bus later drops.
  GVariant* parameters = g_variant_ref_sink(notify_parameters(sender, title, body));
  g_bus_get(G_BUS_TYPE_SESSION, nullptr, on_bus, parameters);
}

}  // namespace quillo::framework::gtk
