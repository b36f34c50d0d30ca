/*
 * Keeps each distinct text in one process-wide set behind a mutex, so when threads race with the
 * same text only one gets true.
 */
#include "framework/said_once.h"

#include <cstdio>
#include <mutex>
#include <set>

namespace quillo::framework {

bool first_time_this_run(const std::string& text) {
  static std::mutex mutex;
  static std::set<std::string> seen;
  std::lock_guard lock(mutex);
  return seen.insert(text).second;
}

void report_once(const std::string& line) {
  if (!first_time_this_run(line)) return;
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
}

}  // namespace quillo::framework
