// Text helpers of the store: the shared Unicode helpers, and the two readings of the store's own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "text/unicode.h"

namespace quillo::notes_file {

using text::is_blank;
using text::is_valid_utf8;
using text::lower_case_full;
using text::next_char_boundary;
using text::previous_char_boundary;
using text::trim_unicode_whitespace;
using text::valid_utf8_prefix;

// The trimmed text, or nothing when it is blank.
std::optional<std::string> normalize_optional_text(std::string_view text);

// A plain decimal number: one optional "+", then one or more ASCII digits and nothing else,
// within 64 bits; nothing for any other text. Cursors, ports and content lengths read this way.
std::optional<std::uint64_t> parse_plain_unsigned(std::string_view text);

}  // namespace quillo::notes_file
