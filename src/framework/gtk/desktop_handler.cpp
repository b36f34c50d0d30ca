#include "framework/gtk/desktop_handler.h"

#include <gio/gio.h>
#include <sys/stat.h>

#include "core/private_files.h"

namespace quillo::framework::gtk {

// The program that opens the address may start here, and keeps the mask it starts with: the
// user's own, not the one the program keeps its files with. This runs on the main thread, where
// the webview starts its processes too, so none of them starts meanwhile.
Status open_with_desktop(const std::string& url) {
  const mode_t program_mask = ::umask(core::user_file_mask());
  GError* error = nullptr;
  const bool opened = g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error);
  ::umask(program_mask);
  if (opened) return {};
  std::string message = error ? error->message : "the address could not be opened";
  g_clear_error(&error);
  return err(message);
}

}  // namespace quillo::framework::gtk
