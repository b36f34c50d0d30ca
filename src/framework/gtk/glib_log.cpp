/*
 * Filters GLib's structured log: write_log gathers the domain and text from a record's fields,
 * reports a repeated dconf text as handled without writing it, and passes other records on with
 * their fields untouched.
 */
#include "framework/gtk/glib_log.h"

#include <glib.h>

#include <cstring>
#include <mutex>
#include <string>

#include "framework/said_once.h"

namespace quillo::framework::gtk {
namespace {

GLogWriterOutput write_log(GLogLevelFlags level, const GLogField* fields, gsize count, gpointer data) {
  const char* domain = nullptr;
  std::string message;
  for (gsize i = 0; i < count; ++i) {
    // A negative length marks a nul-terminated value; otherwise the length bounds the copy.
    if (std::strcmp(fields[i].key, "GLIB_DOMAIN") == 0) domain = static_cast<const char*>(fields[i].value);
    else if (std::strcmp(fields[i].key, "MESSAGE") == 0)
      message = fields[i].length < 0 ? static_cast<const char*>(fields[i].value)
                                     : std::string(static_cast<const char*>(fields[i].value), fields[i].length);
  }
  if (domain && std::strcmp(domain, "dconf") == 0 && !first_time_this_run(std::string("dconf: ") + message))
    return G_LOG_WRITER_HANDLED;
  return g_log_writer_default(level, fields, count, data);
}

}  // namespace

void install_log_writer() {
  static std::once_flag installed;
  // GLib accepts a writer function only once per process.
  std::call_once(installed, [] { g_log_set_writer_func(write_log, nullptr, nullptr); });
}

}  // namespace quillo::framework::gtk
