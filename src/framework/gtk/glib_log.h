// The GLib log writer of this program.
#pragma once

namespace quillo::framework::gtk {

// Installs this program's GLib log writer, once per process: each message of the "dconf"
// domain is written once per run (dconf warns on every settings write it cannot deliver, a
// dozen times for each file dialog when there is no session bus); every other message goes to
// GLib's default writer unchanged.
void install_log_writer();

}  // namespace quillo::framework::gtk
