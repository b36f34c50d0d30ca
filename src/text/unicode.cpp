#include "text/unicode.h"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <optional>

namespace quillo::text {
namespace {

bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The code point starting at offset i, stepping i past it; negative for an ill-formed sequence.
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

struct Decoded {
  char32_t code_point;
  std::size_t length;
};

// The well-formed sequence at the start of the bytes, or nothing with the length of the
// maximal subpart that has to be replaced.
std::optional<Decoded> decode_one(std::string_view bytes, std::size_t& bad_length) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
  const std::uint8_t lead = byte(0);
  bad_length = 1;
  if (lead < 0x80) return Decoded{lead, 1};
  std::size_t length;
  char32_t code_point;
  std::uint8_t second_low = 0x80, second_high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code_point = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code_point = lead & 0x0F;
    if (lead == 0xE0) second_low = 0xA0;
    if (lead == 0xED) second_high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code_point = lead & 0x07;
    if (lead == 0xF0) second_low = 0x90;
    if (lead == 0xF4) second_high = 0x8F;  // nothing above U+10FFFF
  } else {
    return std::nullopt;
  }
  for (std::size_t i = 1; i < length; ++i) {
    if (i >= bytes.size()) return std::nullopt;
    const std::uint8_t next = byte(i);
    const std::uint8_t low = i == 1 ? second_low : 0x80;
    const std::uint8_t high = i == 1 ? second_high : 0xBF;
    if (next < low || next > high) return std::nullopt;
    code_point = (code_point << 6) | (next & 0x3F);
    bad_length = i + 1;
  }
  return Decoded{code_point, length};
}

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
  std::size_t bad = 0;
  while (!bytes.empty()) {
    if (auto one = decode_one(bytes, bad)) {
      text.append(bytes.substr(0, one->length));
      bytes.remove_prefix(one->length);
    } else {
      text.append(kReplacement);
      bytes.remove_prefix(bad);
    }
  }
  return text;
}

}  // namespace quillo::text
