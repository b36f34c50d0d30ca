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

// What reading a text into values would take, found by one pass over its bytes without
// building anything, so that a transport can weigh a message before it is parsed.
struct JsonTextMeasure {
  // The deepest nesting of arrays and objects; the pass stops once it exceeds kMaxJsonDepth.
  std::size_t depth = 0;
  // An upper bound, in bytes, of the memory the reader holds at its peak: every value and
  // member as the allocator lays it out (an array's places with their room to grow, each
  // member's tree node, each string's own block) and the reader's buffers, which grow to hold
  // the longest token. For a text that is not JSON, the bound holds for what the reader builds
  // before it fails and for its error text, which writes each control character it quotes in
  // eight bytes.
  std::size_t parse_bytes = 0;
};
JsonTextMeasure measure_json_text(std::string_view text);

// Exactly one JSON value, white space around it allowed; else the reader's error text.
Result<SortedJson> parse_json_message(std::string_view text);

// No spaces or line feeds.
std::string compact_json(const SortedJson& value);

// Two spaces per level, one member or element per line, {} and [] when empty, non-ASCII as it
// is, no line feed at the end.
std::string pretty_json(const SortedJson& value);

}  // namespace quillo::mcp_host
