/*
 * Gathers the details a client needs to connect to the notes server, and saves changes to its
 * settings. The sidecar search builds an ordered list of paths and takes the first that exists;
 * the resulting text is passed to build_mcp_info, which adds the port, the notes path and the
 * access switch. Both setters load the settings, replace one field and save the whole, so the
 * other field keeps its loaded value.
 */
#include "mcp_host/connection_info.h"

#include <system_error>

#include "core/folders.h"
#include "mcp_host/path_text.h"
#include "notes_file/notes_file.h"

namespace quillo::mcp_host {
namespace {

#ifdef _WIN32
constexpr bool kAlsoWithoutExe = false;
#else
constexpr bool kAlsoWithoutExe = true;
#endif

// The name must end in a four-character extension, as both names built below do.
std::string without_exe(std::string name) { return name.substr(0, name.size() - 4); }

}  // namespace

std::vector<std::filesystem::path> sidecar_candidates(const SidecarSearchRoots& roots) {
  const std::string plain = std::string(kSidecarBaseName) + ".exe";
  // Gives "quillo-notes-mcp-server-x86_64-pc-windows-msvc.exe".
  const std::string suffixed = std::string(kSidecarBaseName) + "-" + kSidecarTargetTriple + ".exe";
  std::vector<std::filesystem::path> candidates;
  auto add = [&](const std::filesystem::path& folder, const std::string& name) {
    candidates.push_back(folder / name);
    // The extensionless name directly follows its ".exe" form. With both roots set and a non-empty
    // executable folder, the list has 7 entries on Windows and 14 elsewhere.
    if (kAlsoWithoutExe) candidates.push_back(folder / without_exe(name));
  };
  if (roots.executable) {
    const std::filesystem::path folder = roots.executable->parent_path();
    add(folder, plain);
    // A bare executable name has an empty parent; the plain name is then tried relative to the
    // working directory and "resources" is left out.
    if (!folder.empty()) {
      add(folder / "resources", plain);
      add(folder / "resources", suffixed);
    }
  }
  if (roots.resource_dir) {
    add(*roots.resource_dir, plain);
    add(*roots.resource_dir, suffixed);
    add(*roots.resource_dir / "binaries", plain);
    add(*roots.resource_dir / "binaries", suffixed);
  }
  return candidates;
}

std::string find_sidecar_path(const SidecarSearchRoots& roots) {
  for (const std::filesystem::path& candidate : sidecar_candidates(roots)) {
    std::error_code error;
    // The error_code overload does not throw on a failed query; such a candidate counts as absent
    // and the search goes on.
    if (std::filesystem::exists(candidate, error)) return path_text(candidate);
  }
  // The fallback need not exist. Without an executable path it is just the file name.
  std::filesystem::path folder = roots.executable ? roots.executable->parent_path() : std::filesystem::path();
  return path_text(folder / (std::string(kSidecarBaseName) + ".exe"));
}

std::string find_sidecar_path() {
  SidecarSearchRoots roots;
  if (auto executable = core::running_executable_path()) roots.executable = *executable;
  return find_sidecar_path(roots);
}

void to_json(OrderedJson& json, const McpInfo& info) {
  json = OrderedJson{{"httpUrl", info.http_url},         {"httpPort", info.http_port},
                     {"stdioCommand", info.stdio_command}, {"stdioArgs", info.stdio_args},
                     {"notesPath", info.notes_path},       {"readWriteEnabled", info.read_write_enabled}};
  // With no host the key is left out rather than written as null.
  if (info.host) json["host"] = *info.host;
}

McpInfo build_mcp_info(std::string sidecar_path, std::shared_ptr<const McpHostStatus> host) {
  McpSettings settings = load_mcp_settings();
  // The port comes from effective_mcp_port, not from the settings just loaded, and the URL and the
  // port field share this one value.
  std::uint16_t port = effective_mcp_port();
  auto notes_path = notes_file::notes_file_path();
  // The initializers are positional and must follow the member order of McpInfo.
  return McpInfo{"http://127.0.0.1:" + std::to_string(port) + "/mcp",
                 port,
                 std::move(sidecar_path),
                 {"serve", "--stdio"},
                 notes_path ? path_text(*notes_path) : std::string("notes.json"),
                 settings.read_write_enabled,
                 std::move(host)};
}

Result<McpSettings> set_mcp_read_write(bool enabled) {
  McpSettings settings = load_mcp_settings();
  settings.read_write_enabled = enabled;
  // The changed settings are returned only once they are saved; otherwise the caller gets the save
  // error.
  if (Status saved = save_mcp_settings(settings); !saved) return std::move(saved).take_error();
  return settings;
}

Result<McpSettings> set_mcp_port(std::uint16_t port) {
  McpSettings settings = load_mcp_settings();
  settings.http_port = port == 0 ? kDefaultMcpPort : port;
  if (Status saved = save_mcp_settings(settings); !saved) return std::move(saved).take_error();
  return settings;
}

}  // namespace quillo::mcp_host
