// The program's one diagnostic log: lines appended to a fixed file, every failure ignored.
#pragma once

#include <string_view>

namespace quillo::core {

inline constexpr const char* kDebugLogPath = "/tmp/quillo-debug.log";

// Appends the message and a line feed to the debug log. The file is created when missing (its
// folder is not) and opened and closed on every call. The line is dropped when the path holds
// anything but a regular file owned by us (a link, a FIFO, another user's file).
void debug_log(std::string_view message);

// The same, to the file at `path`.
void append_debug_line(const char* path, std::string_view message);

}  // namespace quillo::core
