// The JSON text of the MCP server: how both transports read one incoming message, and the two
// written forms (compact for messages on the wire, pretty for the text inside tool answers).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/result.h"

namespace quillo::mcp_host {

// Deeper messages are refused before parsing: printing a value (the copied request id among
// them) recurses once per level.
inline constexpr std::size_t kMaxJsonDepth = 128;

// Exactly one JSON value, white space around it allowed; else the reader's error text.
Result<SortedJson> parse_json_message(std::string_view text);

// No spaces or line feeds.
std::string compact_json(const SortedJson& value);

// Two spaces per level, one member or element per line, {} and [] when empty, non-ASCII as it
// is, no line feed at the end.
std::string pretty_json(const SortedJson& value);

}  // namespace quillo::mcp_host
