// The generated tables against ICU itself, code point by code point and in the contexts of the
// final sigma, so the builds without ICU lower-case and trim exactly as those with it.
#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/unicode_properties.h"

namespace quillo::text::detail {
namespace {

std::string utf8_of(UChar32 c) {
  char bytes[4];
  int32_t length = 0;
  U8_APPEND_UNSAFE(bytes, length, c);
  return std::string(bytes, static_cast<std::size_t>(length));
}

std::string icu_lower(const std::string& text) {
  std::string lowered;
  icu::StringByteSink<std::string> sink(&lowered);
  UErrorCode status = U_ZERO_ERROR;
  icu::CaseMap::utf8ToLower("", 0, icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), sink, nullptr,
                            status);
  return lowered;
}

bool surrogate(UChar32 c) { return c >= 0xD800 && c <= 0xDFFF; }

TEST(UnicodeTables, AgreeWithIcuOnEveryCodePoint) {
  int white_space_differences = 0, lower_differences = 0;
  for (UChar32 c = 0; c <= 0x10FFFF; ++c) {
    if ((u_isUWhiteSpace(c) != 0) != is_white_space(static_cast<char32_t>(c))) ++white_space_differences;
    if (c < 0x80 || surrogate(c)) continue;
    std::string text = utf8_of(c);
    if (lower_case_non_ascii(text) != icu_lower(text)) {
      if (++lower_differences < 5) ADD_FAILURE() << "U+" << std::hex << c;
    }
  }
  EXPECT_EQ(white_space_differences, 0);
  EXPECT_EQ(lower_differences, 0);
}

TEST(UnicodeTables, AgreeWithIcuAroundTheCapitalSigma) {
  // Every character that is cased or may be looked through, before and after a sigma, with
  // letters, spaces and ill-formed bytes beside it.
  std::vector<std::string> neighbours{"", "A", " ", "\xFF", "\xCE\xA3"};
  for (UChar32 c = 0x80; c <= 0x10FFFF; ++c)
    if (!surrogate(c) && (u_hasBinaryProperty(c, UCHAR_CASED) || u_hasBinaryProperty(c, UCHAR_CASE_IGNORABLE)))
      neighbours.push_back(utf8_of(c));
  const std::string sigma = "\xCE\xA3";
  int differences = 0;
  for (const std::string& x : neighbours) {
    for (const std::string& text : {"A" + x + sigma, sigma + x + "A", "A" + sigma + x, "A" + x + sigma + x + "B",
                                    x + sigma + " " + x, "A" + x + x + sigma + "\xFF"}) {
      if (lower_case_non_ascii(text) != icu_lower(text) && ++differences < 5) ADD_FAILURE() << text;
    }
  }
  EXPECT_EQ(differences, 0);
}

TEST(UnicodeTables, DecodeAsIcuDoesEveryShortSequence) {
  // All sequences of up to three bytes, and four-byte ones from every lead byte.
  auto same = [](const std::string& bytes) {
    std::int64_t ours = 0;
    int32_t theirs = 0;
    UChar32 expected;
    U8_NEXT(reinterpret_cast<const uint8_t*>(bytes.data()), theirs, static_cast<int32_t>(bytes.size()), expected);
    std::int32_t decoded = decode_next(bytes, ours);
    return decoded == expected && ours == theirs;
  };
  int differences = 0;
  for (unsigned a = 0x80; a < 0x100; ++a)
    for (unsigned b = 0; b < 0x100; ++b) {
      for (unsigned c = 0; c < 0x100; c += (a >= 0xE0 ? 1 : 0x100)) {
        std::string bytes{static_cast<char>(a), static_cast<char>(b), static_cast<char>(c)};
        if (!same(bytes) && ++differences < 5) ADD_FAILURE() << a << " " << b << " " << c;
        if (!same(bytes.substr(0, 2)) && ++differences < 5) ADD_FAILURE() << a << " " << b;
      }
      if (a >= 0xF0)
        for (unsigned d : {0x00u, 0x80u, 0xBFu, 0xC0u}) {
          std::string bytes{static_cast<char>(a), static_cast<char>(b), '\x80', static_cast<char>(d)};
          if (!same(bytes) && ++differences < 5) ADD_FAILURE() << a << " " << b << " 80 " << d;
        }
    }
  EXPECT_EQ(differences, 0);
}

}  // namespace
}  // namespace quillo::text::detail
