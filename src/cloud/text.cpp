/*
 * Trims, checks and repairs UTF-8 text through one strict decoder that reads a single sequence
 * from the front of a view. The callers loop, cutting off what was decoded. On malformed input
 * trimming stops, checking fails, and lossy decoding replaces the bad bytes and goes on.
 */
#include "cloud/text.h"

#include <cstdint>
#include <optional>

namespace quillo::cloud {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

struct Decoded {
  char32_t code_point;
  std::size_t length;
};

// The well-formed sequence at the start of the bytes, or nothing with the length of the
// maximal subpart that has to be replaced.
std::optional<Decoded> decode_one(std::string_view bytes, std::size_t& bad_length) {
  // Needs at least one byte, since the lead is read unchecked. The cast matters where char is
  // signed: 0xC2 would otherwise compare as negative.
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
    // A smaller second byte would spell a code point below U+0800, which has a shorter form; the
    // 0xF0 case does the same below U+10000.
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
    // Counts the bytes accepted so far: E2 82 41 fails at the third byte with 2, so the lossy
    // decoder writes one U+FFFD and keeps the "A".
    bad_length = i + 1;
  }
  return Decoded{code_point, length};
}

bool is_whitespace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

bool is_continuation(char c) { return (static_cast<std::uint8_t>(c) & 0xC0) == 0x80; }

}  // namespace

std::string trim_whitespace(std::string_view text) {
  std::size_t bad = 0;
  while (!text.empty()) {
    auto first = decode_one(text, bad);
    if (!first || !is_whitespace(first->code_point)) break;
    text.remove_prefix(first->length);
  }
  while (!text.empty()) {
    std::size_t start = text.size() - 1;
    while (start > 0 && text.size() - start < 4 && is_continuation(text[start])) --start;
    auto last = decode_one(text.substr(start), bad);
    // The length test catches a stray byte after a whole character: in a space followed by 0x80,
    // the space decodes but ends too early, so trimming stops.
    if (!last || start + last->length != text.size() || !is_whitespace(last->code_point)) break;
    text.remove_suffix(last->length);
  }
  return std::string(text);
}

bool is_valid_utf8(std::string_view bytes) {
  std::size_t bad = 0;
  while (!bytes.empty()) {
    auto one = decode_one(bytes, bad);
    if (!one) return false;
    bytes.remove_prefix(one->length);
  }
  return true;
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
      // The bad length is at least 1, so the loop always moves on.
      bytes.remove_prefix(bad);
    }
  }
  return text;
}

}  // namespace quillo::cloud
