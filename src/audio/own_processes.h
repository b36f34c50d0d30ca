// The processes whose playback belongs to the program and is never muted with other
// applications: the program itself and the webview's helper processes it started (the pages'
// sounds, the start cue among them, play in the webview's web process).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quillo::audio {

using ProcessIds = std::vector<std::uint32_t>;

struct RunningProcess {
  std::uint32_t id = 0;
  std::uint32_t parent_id = 0;
  std::string name;  // the command name the system keeps (WebKitWebProces: cut to 15 bytes)
};

// Whether a process of this name is one of the webview's helpers (WebKitWebProcess,
// WebKitNetworkProcess, WebKitGPUProcess).
bool is_webview_helper(std::string_view name);

// `root` and each webview helper among its children, and among theirs in turn, from a table of
// running processes. Other children (an application the desktop opened for a link) are not the
// program's and are muted like any other.
ProcessIds own_playback_processes(std::uint32_t root, const std::vector<RunningProcess>& table);

// The running processes as /proc lists them; one that cannot be read (it ended) is left out.
std::vector<RunningProcess> running_processes();

// The own playback processes of the current process, looked up now.
ProcessIds program_playback_processes();

}  // namespace quillo::audio
