/*
 * Filters repeated messages through one process-wide set of texts already seen, which both the
 * direct lines and the GLib log writer consult. The set only grows, so it suits texts that repeat
 * rather than ones that vary each time.
 */
#include "framework/gtk/said_once.h"

#include <glib.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>

namespace quillo::framework::gtk {
namespace {

// True the first time the text is seen in this run.
bool first_time(const std::string& text) {
  // GLib may call the log writer from any thread, hence the lock.
  static std::mutex mutex;
  static std::set<std::string> seen;
  std::lock_guard lock(mutex);
  return seen.insert(text).second;
}

GLogWriterOutput write_log(GLogLevelFlags level, const GLogField* fields, gsize count, gpointer data) {
  const char* domain = nullptr;
  std::string message;
  // GLib passes a message as unordered key and value fields; a negative length marks a
  // null-terminated string.
  for (gsize i = 0; i < count; ++i) {
    if (std::strcmp(fields[i].key, "GLIB_DOMAIN") == 0) domain = static_cast<const char*>(fields[i].value);
    else if (std::strcmp(fields[i].key, "MESSAGE") == 0)
      message = fields[i].length < 0 ? static_cast<const char*>(fields[i].value)
                                     : std::string(static_cast<const char*>(fields[i].value), fields[i].length);
  }
  // The prefix keeps dconf messages apart from report_once lines in the shared set. Returning
  // "handled" drops the repeat.
  if (domain && std::strcmp(domain, "dconf") == 0 && !first_time(std::string("dconf: ") + message))
    return G_LOG_WRITER_HANDLED;
  return g_log_writer_default(level, fields, count, data);
}

}  // namespace

void report_once(const std::string& line) {
  if (!first_time(line)) return;
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
}

void install_log_writer() {
  static std::once_flag installed;
  // GLib accepts a log writer only once per process.
  std::call_once(installed, [] { g_log_set_writer_func(write_log, nullptr, nullptr); });
}

}  // namespace quillo::framework::gtk
