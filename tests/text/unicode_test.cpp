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

TEST(UnicodeText, LowerCasesWithTheFullDefaultMapping) {
  struct Case {
    std::string text;
    std::string lowered;
  };
  const Case cases[] = {
      {"Plain ASCII", "plain ascii"},
      {"CAF\xC3\x89", "caf\xC3\xA9"},                                // É
      {"\xC4\xB0stanbul", "i\xCC\x87stanbul"},                       // İ becomes i and a combining dot
      {"\xE1\xBA\x9E", "\xC3\x9F"},                                  // capital sharp s
      {"\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3", "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82"},  // ΟΔΟΣ: final sigma
      {"\xCE\xA3", "\xCF\x83"},                                      // Σ alone
      {"\xCE\xA3\xCE\x91", "\xCF\x83\xCE\xB1"},                  // ΣΑ: not final
      {"\xCE\x91\xCE\xA3 x", "\xCE\xB1\xCF\x82 x"},              // ends a word
      {"\xCE\x91\xCE\xA3'\xCE\x91", "\xCE\xB1\xCF\x83'\xCE\xB1"},  // the apostrophe is looked through
      {"\xCE\x91'\xCE\xA3", "\xCE\xB1'\xCF\x82"},
      {"\xF0\x90\x90\x80", "\xF0\x90\x90\xA8"},                  // Deseret, beyond the first plane
      {"\xE2\x85\xA0", "\xE2\x85\xB0"},                            // Roman numeral one
      {"A\xFF\xC3\x89", "a\xFF\xC3\xA9"},                          // ill-formed bytes stay
      {"\xCE\x91\xCE\xA3\xFF", "\xCE\xB1\xCF\x82\xFF"},
  };
  for (const auto& c : cases) EXPECT_EQ(lower_case_full(c.text), c.lowered) << c.text;
}

}  // namespace
}  // namespace quillo::text
