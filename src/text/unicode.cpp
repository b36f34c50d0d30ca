#include "text/unicode.h"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>

namespace quillo::text {
namespace {

bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The code point starting at offset i, stepping i past it; negative for an ill-formed sequence,
// with i stepped past its maximal subpart (the part the Unicode standard replaces as one).
UChar32 decode_next(std::string_view text, std::int64_t& i) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<std::int64_t>(text.size());
  UChar32 c;
  U8_NEXT(bytes, i, length, c);
  return c;
}

// The code point ending at offset end, or negative when no well-formed one ends there; start is
// stepped to its first byte.
UChar32 decode_previous(std::string_view text, std::int64_t end, std::int64_t& start) {
  start = end - 1;
  while (start > 0 && end - start < 4 && is_continuation_byte(text[static_cast<std::size_t>(start)])) --start;
  std::int64_t next = start;
  UChar32 c = decode_next(text, next);
  return next == end ? c : -1;
}

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

}  // namespace

std::size_t valid_utf8_prefix(std::string_view text) {
  const auto length = static_cast<std::int64_t>(text.size());
  std::int64_t i = 0;
  while (i < length) {
    if (static_cast<unsigned char>(text[static_cast<std::size_t>(i)]) < 0x80) {
      ++i;
      continue;
    }
    std::int64_t start = i;
    if (decode_next(text, i) < 0) return static_cast<std::size_t>(start);
  }
  return text.size();
}

bool is_valid_utf8(std::string_view text) { return valid_utf8_prefix(text) == text.size(); }

std::string_view trim_unicode_whitespace(std::string_view text) {
  const auto length = static_cast<std::int64_t>(text.size());
  std::int64_t start = 0;
  while (start < length) {
    std::int64_t next = start;
    UChar32 c = decode_next(text, next);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    start = next;
  }
  std::int64_t end = length;
  while (end > start) {
    std::int64_t previous;
    UChar32 c = decode_previous(text, end, previous);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    end = previous;
  }
  return text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

bool is_blank(std::string_view text) { return trim_unicode_whitespace(text).empty(); }

std::string lower_case_full(std::string_view text) {
  // ASCII letters lower-case to ASCII and nothing else changes, so most notes skip ICU.
  if (is_ascii(text)) {
    std::string lowered(text);
    for (char& c : lowered)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lowered;
  }
  std::string lowered;
  lowered.reserve(text.size());
  icu::StringByteSink<std::string> sink(&lowered);
  UErrorCode status = U_ZERO_ERROR;
  // The root locale: the language-neutral default mapping.
  icu::CaseMap::utf8ToLower("", 0, icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), sink,
                            nullptr, status);
  if (U_FAILURE(status)) return std::string(text);
  return lowered;
}

std::size_t next_char_boundary(std::string_view text, std::size_t offset) {
  offset = std::min(offset, text.size());
  while (offset < text.size() && is_continuation_byte(text[offset])) ++offset;
  return offset;
}

std::size_t previous_char_boundary(std::string_view text, std::size_t offset) {
  offset = std::min(offset, text.size());
  while (offset > 0 && offset < text.size() && is_continuation_byte(text[offset])) --offset;
  return offset;
}

std::string decode_utf8_lossy(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  const auto length = static_cast<std::int64_t>(bytes.size());
  std::int64_t i = 0;
  while (i < length) {
    const std::int64_t start = i;
    if (decode_next(bytes, i) < 0)
      text.append(kReplacement);
    else
      text.append(bytes.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
  }
  return text;
}

}  // namespace quillo::text
