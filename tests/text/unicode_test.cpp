#include "text/unicode.h"

#include <gtest/gtest.h>

#include <string>

namespace quillo::text {
namespace {

TEST(UnicodeText, TrimsUnicodeWhiteSpaceAtBothEndsOnly) {
  struct Case {
    std::string text;
    std::string trimmed;
  };
  const Case cases[] = {
      {"  plain\t\n", "plain"},
      {"\xC2\xA0\xE3\x80\x80wide\xE2\x80\xA8", "wide"},  // no-break space, ideographic space, line separator
      {"a \xC2\xA0 b", "a \xC2\xA0 b"},
      {"\xE2\x80\x8B" "zero-width", "\xE2\x80\x8B" "zero-width"},  // U+200B is not white space
      {" \t\r\n ", ""},
      {"caf\xC3\xA9 ", "caf\xC3\xA9"},
  };
  for (const auto& c : cases) EXPECT_EQ(trimmed(c.text), c.trimmed) << c.text;
}

TEST(UnicodeText, ReplacesEachMalformedSequenceWithOneReplacementCharacter) {
  const std::string r = "\xEF\xBF\xBD";
  struct Case {
    std::string bytes;
    std::string text;
  };
  const Case cases[] = {
      {"caf\xC3\xA9 \xF0\x9F\x8E\x99", "caf\xC3\xA9 \xF0\x9F\x8E\x99"},
      {"a\xFF" "b", "a" + r + "b"},
      {"\x80\x80", r + r},                       // lone continuation bytes
      {"\xE2\x82" "x", r + "x"},                 // truncated sequence is one maximal subpart
      {"\xC0\xAF", r + r},                       // overlong form
      {"\xED\xA0\x80", r + r + r},               // surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},       // above U+10FFFF
      {"end\xF0\x9F\x8E", "end" + r},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decode_utf8_lossy(c.bytes), c.text);
    EXPECT_EQ(is_valid_utf8(c.bytes), c.bytes == c.text);
  }
}

}  // namespace
}  // namespace quillo::text
