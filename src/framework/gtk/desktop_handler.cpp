#include "framework/gtk/desktop_handler.h"

#include <gio/gio.h>

namespace quillo::framework::gtk {

Status open_with_desktop(const std::string& url) {
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) return {};
  std::string message = error ? error->message : "the address could not be opened";
  g_clear_error(&error);
  return err(message);
}

}  // namespace quillo::framework::gtk
