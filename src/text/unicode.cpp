#include "text/unicode.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "text/unicode_properties.h"

namespace quillo::text {
namespace {

bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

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
    return -1;
  }
  for (int k = 0; k < trailing; ++k, low = 0x80, high = 0xBF) {
    if (i >= length || byte(i) < low || byte(i) > high) return -1;
    c = (c << 6) | (byte(i++) & 0x3F);
  }
  return c;
}

std::int32_t detail::decode_previous(std::string_view text, std::int64_t end, std::int64_t& start) {
  start = end - 1;
  while (start > 0 && end - start < 4 && is_continuation_byte(text[static_cast<std::size_t>(start)])) --start;
  std::int64_t next = start;
  std::int32_t c = decode_next(text, next);
  return next == end ? c : -1;
}

namespace {

using detail::decode_next;
using detail::decode_previous;

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

}  // namespace

namespace {

// The length of the well-formed sequence that starts at p (before end) and does not begin with
// an ASCII byte, or 0 when it is ill-formed (Unicode's table of well-formed byte sequences).
std::size_t well_formed_length(const unsigned char* p, const unsigned char* end) {
  auto in = [](unsigned char c, unsigned char low, unsigned char high) { return c >= low && c <= high; };
  const std::size_t left = static_cast<std::size_t>(end - p);
  const unsigned char lead = p[0];
  if (in(lead, 0xC2, 0xDF)) return left >= 2 && in(p[1], 0x80, 0xBF) ? 2 : 0;
  if (in(lead, 0xE0, 0xEF)) {
    if (left < 3) return 0;
    unsigned char low = lead == 0xE0 ? 0xA0 : 0x80, high = lead == 0xED ? 0x9F : 0xBF;
    return in(p[1], low, high) && in(p[2], 0x80, 0xBF) ? 3 : 0;
  }
  if (in(lead, 0xF0, 0xF4)) {
    if (left < 4) return 0;
    unsigned char low = lead == 0xF0 ? 0x90 : 0x80, high = lead == 0xF4 ? 0x8F : 0xBF;
    return in(p[1], low, high) && in(p[2], 0x80, 0xBF) && in(p[3], 0x80, 0xBF) ? 4 : 0;
  }
  return 0;
}

}  // namespace

// ASCII is passed eight bytes at a time; only the other sequences are decoded one by one.
std::size_t valid_utf8_prefix(std::string_view text) {
  const auto* begin = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = begin + text.size();
  const auto* p = begin;
  while (p < end) {
    while (end - p >= 8) {
      std::uint64_t word;
      std::memcpy(&word, p, sizeof word);
      if (std::uint64_t high = word & 0x8080808080808080ull) {
        // Straight to the first byte with its high bit set (the lowest one, little-endian).
        if constexpr (std::endian::native == std::endian::little) p += std::countr_zero(high) / 8;
        break;
      }
      p += 8;
    }
    while (p < end && *p < 0x80) ++p;
    if (p == end) break;
    std::size_t length = well_formed_length(p, end);
    if (length == 0) return static_cast<std::size_t>(p - begin);
    p += length;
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
