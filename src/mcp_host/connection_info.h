// What the notes window's integrations panel shows and changes: where the sidecar program is,
// the connection details, and the two setting changes behind its switches.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "mcp_host/host_status.h"
#include "mcp_host/settings.h"

namespace quillo::mcp_host {

inline constexpr const char* kSidecarBaseName = "quillo-notes-mcp-server";
inline constexpr const char* kSidecarTargetTriple = "x86_64-pc-windows-msvc";

struct SidecarSearchRoots {
  std::optional<std::filesystem::path> executable;    // the running program's path
  std::optional<std::filesystem::path> resource_dir;  // the application's resource folder
};

// In search order: beside the executable, in its "resources" folder, then in the resource
// folder and its "binaries" folder; the plain name before the target-suffixed one. The Windows
// file names come first in each place; on other systems the same name without ".exe" follows.
std::vector<std::filesystem::path> sidecar_candidates(const SidecarSearchRoots& roots);

// The first candidate that exists (file or folder), else the plain name beside the executable,
// as display text.
std::string find_sidecar_path(const SidecarSearchRoots& roots);

// The same for this process: the executable's path from the system; the framework reports no
// resource folder.
std::string find_sidecar_path();

struct McpInfo {
  std::string http_url;
  std::uint16_t http_port = kDefaultMcpPort;
  std::string stdio_command;
  std::vector<std::string> stdio_args;
  std::string notes_path;
  bool read_write_enabled = false;
  // This run's HTTP host, when one was started: its identity and how its bind went.
  std::shared_ptr<const McpHostStatus> host;
};

// Command result form, in declared order; "host" follows the six members when there is one.
void to_json(OrderedJson& json, const McpInfo& info);

McpInfo build_mcp_info(std::string sidecar_path, std::shared_ptr<const McpHostStatus> host = nullptr);

// The settings as read with the switch replaced, saved; the port stays as read.
Result<McpSettings> set_mcp_read_write(bool enabled);
// The settings as read with the port replaced (0 by the default), saved.
Result<McpSettings> set_mcp_port(std::uint16_t port);

}  // namespace quillo::mcp_host
