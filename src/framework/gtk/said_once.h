// Standard-error lines about something missing for the whole run (no session bus, a dconf
// that cannot be reached) would otherwise come back with every dictation and every dialog:
// each such line is written once per run.
#pragma once

#include <string>

namespace quillo::framework::gtk {

// Writes the line and a line feed to standard error unless this run has written it before.
void report_once(const std::string& line);

// Installs this program's GLib log writer, once per process: each message of the "dconf"
// domain is written once per run (dconf warns on every settings write it cannot deliver, a
// dozen times for each file dialog when there is no session bus); every other message goes to
// GLib's default writer unchanged.
void install_log_writer();

}  // namespace quillo::framework::gtk
