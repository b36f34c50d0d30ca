// Inside the text helpers: the UTF-8 decoder and the Unicode data they need, from ICU
// (unicode_properties_icu.cpp) or from tables generated from ICU at build time
// (unicode_properties_tables.cpp, for builds without ICU). Both forms give the same results.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quillo::text::detail {

// The code point starting at offset i, stepping i past it; negative for an ill-formed sequence,
// with i stepped past its maximal subpart (the part the Unicode standard replaces as one).
std::int32_t decode_next(std::string_view text, std::int64_t& i);
// The code point ending at offset end, or negative when no well-formed one ends there; start is
// stepped to its first byte.
std::int32_t decode_previous(std::string_view text, std::int64_t end, std::int64_t& start);

// The White_Space property.
bool is_white_space(char32_t c);

// The full default lower-case mapping of the root locale, final sigma in context; ill-formed
// sequences stay as they are.
std::string lower_case_non_ascii(std::string_view text);

}  // namespace quillo::text::detail
