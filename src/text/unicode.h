// UTF-8 text helpers shared by the subsystems: white space is the Unicode White_Space property,
// lower-casing is the full default mapping (one character may become several, final sigma in
// context), and malformed input is never read as text by accident.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quillo::text {

// The length of the longest prefix that is well-formed UTF-8.
std::size_t valid_utf8_prefix(std::string_view text);
bool is_valid_utf8(std::string_view text);

// The bytes as UTF-8, each malformed sequence replaced by U+FFFD (maximal subparts, as the
// Unicode standard recommends), so any body can be handed on as text.
std::string decode_utf8_lossy(std::string_view bytes);

// The text without leading and trailing White_Space characters (trimming stops at a malformed
// sequence).
std::string_view trim_unicode_whitespace(std::string_view text);
inline std::string trimmed(std::string_view text) { return std::string(trim_unicode_whitespace(text)); }
bool is_blank(std::string_view text);

std::string lower_case_full(std::string_view text);

// Byte offsets moved onto character boundaries of UTF-8 text, within its length.
std::size_t next_char_boundary(std::string_view text, std::size_t offset);
std::size_t previous_char_boundary(std::string_view text, std::size_t offset);

}  // namespace quillo::text
