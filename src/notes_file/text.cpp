#include "notes_file/text.h"

#include <charconv>
#include <system_error>

namespace quillo::notes_file {

std::optional<std::string> normalize_optional_text(std::string_view text) {
  std::string_view trimmed = trim_unicode_whitespace(text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

std::optional<std::uint64_t> parse_plain_unsigned(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  // from_chars would take a "-" for a signed type and stops at the first other character.
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace quillo::notes_file
