/*
 * Reads UTF-8 one sequence at a time and builds validation, trimming, repair and lower-casing on
 * that reader. decode_next alone judges what is well-formed; decode_previous steps back to a
 * likely first byte and lets decode_next confirm it. White space and non-ASCII case data come from
 * the detail functions. Nothing here keeps state, and offsets are byte offsets.
 */
#include "text/unicode.h"

#include <algorithm>
#include <cstdint>

#include "text/unicode_properties.h"

namespace quillo::text {
namespace {

bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

// The caller must pass i below the text's length, as the lead byte is read unchecked. For E2 82 AC
// the lead leaves c = 2, the next byte makes it 2 * 64 + 2 = 130, and the last makes it 130 * 64 +
// 44 = 8364, which is U+20AC.
std::int32_t detail::decode_next(std::string_view text, std::int64_t& i) {
  const auto length = static_cast<std::int64_t>(text.size());
  auto byte = [&](std::int64_t at) { return static_cast<unsigned char>(text[static_cast<std::size_t>(at)]); };
  const unsigned char lead = byte(i++);
  if (lead < 0x80) return lead;
  int trailing;
  std::int32_t c;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte; later ones are 80..BF
  if (lead >= 0xC2 && lead <= 0xDF) {
    trailing = 1;
    c = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    trailing = 2;
    c = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    trailing = 3;
    c = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    // Reached by 80..C1 and F5..FF, which cannot start a sequence; only that one byte is consumed.
    return -1;
  }
  for (int k = 0; k < trailing; ++k, low = 0x80, high = 0xBF) {
    // The byte that does not fit is left unread, so the next call takes it as a lead. E2 82 41
    // fails with i on 41, and the letter A is kept.
    if (i >= length || byte(i) < low || byte(i) > high) return -1;
    c = (c << 6) | (byte(i++) & 0x3F);
  }
  return c;
}

// Needs end to be at least 1. Since end is passed by value, a caller may hand in the same variable
// for end and start.
std::int32_t detail::decode_previous(std::string_view text, std::int64_t end, std::int64_t& start) {
  start = end - 1;
  while (start > 0 && end - start < 4 && is_continuation_byte(text[static_cast<std::size_t>(start)])) --start;
  std::int64_t next = start;
  std::int32_t c = decode_next(text, next);
  // The sequence must stop exactly at end. For 41 80 with end 2, the step back lands on 41, which
  // decodes to A but stops at 1, so the result is -1.
  return next == end ? c : -1;
}

namespace {

using detail::decode_next;
using detail::decode_previous;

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
    // decode_next moves i even when it fails, so the start of the bad sequence has to be
    // remembered.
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
    std::int32_t c = decode_next(text, next);
    if (c < 0 || !detail::is_white_space(static_cast<char32_t>(c))) break;
    start = next;
  }
  std::int64_t end = length;
  // Stopping at start keeps the backward pass out of what the forward pass removed; blank text
  // leaves both at the length and gives an empty view.
  while (end > start) {
    std::int64_t previous;
    std::int32_t c = decode_previous(text, end, previous);
    if (c < 0 || !detail::is_white_space(static_cast<char32_t>(c))) break;
    end = previous;
  }
  return text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

bool is_blank(std::string_view text) { return trim_unicode_whitespace(text).empty(); }

std::string lower_case_full(std::string_view text) {
  // ASCII letters lower-case to ASCII and nothing else changes, so most notes skip the tables.
  if (is_ascii(text)) {
    std::string lowered(text);
    for (char& c : lowered)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lowered;
  }
  return detail::lower_case_non_ascii(text);
}

// Inside a two-byte character at offset 0, offset 1 moves to 2 here and to 0 in
// previous_char_boundary.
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
    // A failed decode has still advanced i, so the loop ends on any input and a bad run such as E2
    // 82 yields one replacement, not two.
    if (decode_next(bytes, i) < 0)
      text.append(kReplacement);
    else
      text.append(bytes.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
  }
  return text;
}

}  // namespace quillo::text
