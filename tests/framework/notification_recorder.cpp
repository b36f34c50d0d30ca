// A stand-in of the desktop's notification service for the tests: owns
// org.freedesktop.Notifications on the session bus it runs on (the test starts it under
// dbus-run-session), writes that bus's address to the file named first once it owns the name,
// and appends one JSON line per notification to the file named second. Ends when its standard
// input closes.
#include <gio/gio.h>
#include <glib-unix.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include <nlohmann/json.hpp>

namespace {

// GDBus checks incoming calls against this description, so on_call can unpack Notify's parameters
// without testing their types.
constexpr const char* kInterface = R"(<node><interface name="org.freedesktop.Notifications">
  <method name="Notify"><arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
    <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
    <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/></method>
  <method name="GetCapabilities"><arg type="as" direction="out"/></method>
  <method name="GetServerInformation"><arg type="s" direction="out"/><arg type="s" direction="out"/>
    <arg type="s" direction="out"/><arg type="s" direction="out"/></method>
  <method name="CloseNotification"><arg type="u" direction="in"/></method>
</interface></node>)";

const char* address_file;
const char* record_file;
// Counts up with each Notify. The id a caller wants replaced is read but not used, so a
// replacement gets a new id as well.
guint32 next_id = 1;

// Every branch answers the invocation, since a caller would otherwise wait until its call times
// out.
void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* parameters,
             GDBusMethodInvocation* invocation, gpointer) {
  std::string name = method;
  if (name == "Notify") {
    const gchar *app_name, *app_icon, *summary, *body;
    guint32 replaces;
    GVariant *actions, *hints;
    gint32 timeout;
    // The & strings point into parameters and must not be freed; the @ values are new references,
    // released below.
    g_variant_get(parameters, "(&su&s&s&s@as@a{sv}i)", &app_name, &replaces, &app_icon, &summary, &body, &actions, &hints,
                  &timeout);
    nlohmann::json line{{"appName", app_name}, {"appIcon", app_icon}, {"summary", summary}, {"body", body}};
    const gchar* entry = nullptr;
    // The entry points into hints, so it is copied into the JSON before hints is released. A
    // missing hint, or one that is not a string, leaves the key out.
    if (g_variant_lookup(hints, "desktop-entry", "&s", &entry)) line["desktopEntry"] = entry;
    if (GVariant* image = g_variant_lookup_value(hints, "image-data", G_VARIANT_TYPE("(iiibiiay)"))) {
      gint32 width, height, stride, bits, channels;
      gboolean alpha;
      GVariant* pixels;
      g_variant_get(image, "(iiibii@ay)", &width, &height, &stride, &alpha, &bits, &channels, &pixels);
      // Records the layout and the number of pixel bytes, not the pixels: a 32 by 32 image with
      // four 8-bit channels and no row padding gives [32,32,128,true,8,4,4096].
      line["image"] = {width, height, stride, static_cast<bool>(alpha), bits, channels, g_variant_n_children(pixels)};
      g_variant_unref(pixels);
      g_variant_unref(image);
    }
    g_variant_unref(actions);
    g_variant_unref(hints);
    // The temporary stream closes at the end of this statement, so the line is in the file before
    // the caller gets its reply.
    std::ofstream(record_file, std::ios::app) << line.dump() << '\n';
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", next_id++));
  } else if (name == "GetCapabilities") {
    const gchar* capabilities[] = {"body", nullptr};
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", capabilities));
  } else if (name == "GetServerInformation") {
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(ssss)", "recorder", "quillo", "1", "1.2"));
  } else {
    // CloseNotification ends up here; a null value sends an empty reply.
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }
}

void on_name(GDBusConnection*, const gchar*, gpointer) {
  std::ofstream(address_file) << std::getenv("DBUS_SESSION_BUS_ADDRESS") << '\n';
}

gboolean on_input(gint fd, GIOCondition, gpointer loop) {
  char buffer[64];
  // Input is read only to be dropped. End of file gives 0 and an error gives -1, and both stop the
  // loop.
  if (read(fd, buffer, sizeof buffer) > 0) return G_SOURCE_CONTINUE;
  g_main_loop_quit(static_cast<GMainLoop*>(loop));
  return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
  // Exit status 2 means wrong arguments, 1 no session bus, and 0 that the input closed.
  if (argc != 3) return 2;
  address_file = argv[1];
  record_file = argv[2];
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return 1;
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kInterface, nullptr);
  static const GDBusInterfaceVTable vtable{on_call, nullptr, nullptr, {}};
  // Registered before the name is requested, so a client that sees the name also finds the object.
  g_dbus_connection_register_object(bus, "/org/freedesktop/Notifications", node->interfaces[0], &vtable, nullptr, nullptr,
                                    nullptr);
  g_bus_own_name_on_connection(bus, "org.freedesktop.Notifications", G_BUS_NAME_OWNER_FLAGS_NONE, on_name, nullptr,
                               nullptr, nullptr);
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  // A closed pipe may show up as a hang-up without readable data, so that condition is watched
  // too.
  g_unix_fd_add(STDIN_FILENO, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), on_input, loop);
  g_main_loop_run(loop);
  return 0;
}
