// Standard-error lines about something missing for the whole run (no session bus, a dconf
// that cannot be reached, no notification area) would otherwise come back with every dictation
// and every dialog: each such line is written once per run.
#pragma once

#include <string>

namespace quillo::framework {

// True the first time this text is seen in this run; any thread.
bool first_time_this_run(const std::string& text);

// Writes the line and a line feed to standard error unless this run has written it before.
void report_once(const std::string& line);

}  // namespace quillo::framework
