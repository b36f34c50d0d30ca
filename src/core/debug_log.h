// The program's diagnostic log: one line appended per call to /tmp/quillo-debug.log. The file
// is opened and closed on every call; every failure (no folder, no access) is ignored.
#pragma once

#include <cstdio>
#include <string_view>

namespace quillo::core {

inline void debug_log(std::string_view line) {
  std::FILE* file = std::fopen("/tmp/quillo-debug.log", "a");
  if (!file) return;
  std::fwrite(line.data(), 1, line.size(), file);
  std::fputc('\n', file);
  std::fclose(file);
}

}  // namespace quillo::core
