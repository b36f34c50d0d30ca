// Shared by the MCP tests: messages in and out as text, the settings file, fixture notes.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "mcp_host/handler.h"
#include "mcp_host/json_text.h"
#include "notes_file/notes_test_support.h"

namespace quillo::mcp_host::testing {

using notes_file::testing::TempNotesDir;

inline constexpr const char* kNoResponse = "<no response>";

// The response as the transports send it, or kNoResponse.
inline std::string respond(std::string_view message, const notes_file::StoreChangedEmitter& store_changed = {}) {
  auto parsed = parse_json_message(message);
  if (!parsed) return "<not JSON: " + parsed.error() + ">";
  std::string response;
  return append_mcp_response(response, *parsed, store_changed) ? response : kNoResponse;
}

// The response as handle_mcp_message gives it, printed, or kNoResponse.
inline std::string respond_with_value(std::string_view message) {
  auto parsed = parse_json_message(message);
  if (!parsed) return "<not JSON: " + parsed.error() + ">";
  auto response = handle_mcp_message(*parsed);
  return response ? compact_json(*response) : kNoResponse;
}

// The params of a tools/call request.
inline SortedJson tool_params(const char* name, SortedJson arguments = SortedJson::object()) {
  return SortedJson{{"name", name}, {"arguments", std::move(arguments)}};
}

inline void write_file(const std::filesystem::path& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void set_write_switch(const TempNotesDir& dir, bool on) {
  write_file(dir.folder() / "notes-mcp-settings.json",
             std::string("{\"readWriteEnabled\": ") + (on ? "true" : "false") + "}");
}

inline std::string golden(const std::string& name) {
  const char* source = std::getenv("QUILLO_SOURCE_DIR");
  return read_file(std::filesystem::path(source ? source : ".") / "tests/mcp_host/golden" / name);
}

}  // namespace quillo::mcp_host::testing
