// Unicode text helpers of the store: white space is the Unicode White_Space property, lower-casing
// is the full default mapping (one character may become several, final sigma in context).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillo::notes_file {

// The length of the longest prefix that is well-formed UTF-8.
std::size_t valid_utf8_prefix(std::string_view text);
bool is_valid_utf8(std::string_view text);

// The text without leading and trailing White_Space characters.
std::string_view trim_unicode_whitespace(std::string_view text);
bool is_blank(std::string_view text);

// The trimmed text, or nothing when it is blank.
std::optional<std::string> normalize_optional_text(std::string_view text);

std::string lower_case_full(std::string_view text);

// A plain decimal number: one optional "+", then one or more ASCII digits and nothing else,
// within 64 bits; nothing for any other text. Cursors, ports and content lengths read this way.
std::optional<std::uint64_t> parse_plain_unsigned(std::string_view text);

// Byte offsets moved onto character boundaries of UTF-8 text, within its length.
std::size_t next_char_boundary(std::string_view text, std::size_t offset);
std::size_t previous_char_boundary(std::string_view text, std::size_t offset);

}  // namespace quillo::notes_file
