/*
 * Finds the processes whose playback counts as the program's own, by following parent ids from the
 * root through a process table.
 */
#include "audio/own_processes.h"

#include <algorithm>

#include "audio/audio_sessions.h"

namespace quillo::audio {

bool is_webview_helper(std::string_view name) { return name.starts_with("WebKit"); }

ProcessIds own_playback_processes(std::uint32_t root, const std::vector<RunningProcess>& table) {
  ProcessIds own{root};
  // `own` is both result and work queue. With root 10, helper 11 under 10 and helper 12 under 11,
  // it grows to 10, 11, 12.
  for (std::size_t next = 0; next < own.size(); ++next)
    for (const RunningProcess& process : table)
      if (process.parent_id == own[next] && process.id != root && is_webview_helper(process.name) &&
          std::find(own.begin(), own.end(), process.id) == own.end())
        own.push_back(process.id);
  return own;
}

ProcessIds program_playback_processes() {
  return own_playback_processes(current_process_id(), running_processes());
}

}  // namespace quillo::audio
