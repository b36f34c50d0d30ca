// The MCP server's two user settings in notes-mcp-settings.json beside notes.json: the write
// switch, read by the write tools of both programs on every call, and the port of the desktop
// program's loopback HTTP host, read once when the host starts.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/result.h"

namespace quillo::mcp_host {

inline constexpr std::uint16_t kDefaultMcpPort = 47843;
inline constexpr const char* kMcpPortVariable = "QUILLO_NOTES_MCP_PORT";
inline constexpr const char* kMcpSettingsFileName = "notes-mcp-settings.json";

struct McpSettings {
  bool read_write_enabled = false;
  std::uint16_t http_port = kDefaultMcpPort;  // 0 stands for unset

  friend bool operator==(const McpSettings&, const McpSettings&) = default;
};

// Command result form: readWriteEnabled, httpPort.
void to_json(OrderedJson& json, const McpSettings& settings);

// The file's text read strictly: a missing member takes its default, other members are
// ignored; a member of the wrong type or given twice, anything but an object, or trailing text
// make the whole file count as absent. Never fails: every problem gives the defaults.
McpSettings parse_mcp_settings(std::string_view text);

// Exactly the four-line object, no final line feed; a port of 0 is written as the default.
std::string mcp_settings_text(const McpSettings& settings);

// The file in the notes data folder, read afresh; the defaults when it is missing, unreadable
// or the folder cannot be resolved.
McpSettings load_mcp_settings();

// Replaces the file through a temporary file in the same folder, so a failed write never
// leaves it cut short. The error is the data-folder or the operating system's sentence.
Status save_mcp_settings(const McpSettings& settings);

// The value of QUILLO_NOTES_MCP_PORT as a port: trimmed, an optional "+", decimal digits within
// 16 bits; nothing for any other text.
std::optional<std::uint16_t> port_from_environment(std::string_view value);

// QUILLO_NOTES_MCP_PORT when it reads as a port, else the settings file's port; 0 gives 47843.
std::uint16_t effective_mcp_port();

}  // namespace quillo::mcp_host
