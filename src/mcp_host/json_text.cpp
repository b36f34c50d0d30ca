#include "mcp_host/json_text.h"

#include <algorithm>

namespace quillo::mcp_host {
namespace {

// The deepest nesting of arrays and objects, counted outside strings; stops counting once the
// limit is passed.
std::size_t nesting_depth(std::string_view text) {
  std::size_t depth = 0;
  std::size_t deepest = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size() && deepest <= kMaxJsonDepth; ++i) {
    char c = text[i];
    if (in_string) {
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return deepest;
}

}  // namespace

Result<SortedJson> parse_json_message(std::string_view text) {
  if (nesting_depth(text) > kMaxJsonDepth)
    return err("JSON nesting is deeper than " + std::to_string(kMaxJsonDepth) + " levels");
  try {
    return SortedJson::parse(text);
  } catch (const SortedJson::exception& e) {
    return err(e.what());
  }
}

// Every string the server prints is valid UTF-8 (the reader and the notes file check it), so
// the replacing handler never changes text; it only keeps printing from throwing.
std::string compact_json(const SortedJson& value) {
  return value.dump(-1, ' ', false, SortedJson::error_handler_t::replace);
}

std::string pretty_json(const SortedJson& value) {
  return value.dump(2, ' ', false, SortedJson::error_handler_t::replace);
}

}  // namespace quillo::mcp_host
