// Base64 in the standard alphabet with "=" padding and no line breaks.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillo {

// Whole groups of three bytes become four characters each; one or two bytes left over are handled
// after the loop.
inline std::string base64_encode(std::span<const std::uint8_t> bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // Filling the text with "=" first puts the padding in place, so the tail code below writes only
  // real characters. Four bytes give (4 + 2) / 3 * 4 = 8 characters, and empty input gives an
  // empty string.
  std::string text((bytes.size() + 2) / 3 * 4, '=');
  char* out = text.data();
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    std::uint32_t group = bytes[i] << 16 | bytes[i + 1] << 8 | bytes[i + 2];
    *out++ = kAlphabet[group >> 18];
    *out++ = kAlphabet[group >> 12 & 63];
    *out++ = kAlphabet[group >> 6 & 63];
    *out++ = kAlphabet[group & 63];
  }
  if (std::size_t rest = bytes.size() - i) {
    // The absent bytes count as zero bits: the single byte 0x4D makes the group 0x4D0000, whose
    // top sextets 19 and 16 give "TQ==".
    std::uint32_t group = bytes[i] << 16 | (rest == 2 ? bytes[i + 1] << 8 : 0);
    out[0] = kAlphabet[group >> 18];
    out[1] = kAlphabet[group >> 12 & 63];
    if (rest == 2) out[2] = kAlphabet[group >> 6 & 63];
  }
  return text;
}

// The bytes of padded standard Base64; none for any other text.
inline std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
  // Built at compile time; -1 marks each character outside the alphabet, "=" among them.
  static constexpr auto kValues = [] {
    std::array<std::int8_t, 256> values{};
    values.fill(-1);
    constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t i = 0; i < alphabet.size(); ++i) values[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
    return values;
  }();
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t padding = 0;
  // The length is a multiple of four here, so a text that is not empty has a character before its
  // last.
  if (!text.empty() && text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
  std::vector<std::uint8_t> bytes;
  bytes.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    bool last = i + 4 == text.size();
    std::uint32_t group = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      char c = text[i + k];
      std::int8_t value = kValues[static_cast<unsigned char>(c)];
      // Only the closing padding positions may hold "=", and they add zero bits. Anywhere else its
      // table value of -1 refuses the text, so "TQ==TQ==" gives nothing.
      if (last && k >= 4 - padding) {
        if (c != '=') return std::nullopt;
        value = 0;
      } else if (value < 0) {
        return std::nullopt;
      }
      group = group << 6 | static_cast<std::uint32_t>(value);
    }
    bytes.push_back(static_cast<std::uint8_t>(group >> 16));
    if (!last || padding < 2) bytes.push_back(static_cast<std::uint8_t>(group >> 8 & 0xff));
    if (!last || padding < 1) bytes.push_back(static_cast<std::uint8_t>(group & 0xff));
  }
  return bytes;
}

}  // namespace quillo
