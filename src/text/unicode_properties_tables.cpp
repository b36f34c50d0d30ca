/*
 * Answers the white-space and lower-casing questions by binary search in the tables of
 * unicode_tables.inc. Lower-casing decodes one character at a time, settles ASCII and the final
 * sigma directly and looks up the rest. The sigma rule reads the original text in both directions,
 * not the output built so far.
 */
#include <algorithm>
#include <iterator>
#include <span>

#include "text/unicode_properties.h"

namespace quillo::text::detail {
namespace {

// Both ends belong to the range.
struct CodePointRange {
  char32_t first, last;
};
struct LowerMapping {
  char32_t code_point;
  const char* lowered;
};

#include "text/unicode_tables.inc"

constexpr char32_t kCapitalSigma = 0x03A3;
constexpr std::string_view kFinalSigma = "\xCF\x82";

// Needs ranges sorted by first and free of overlaps: only the last range starting at or before c
// can hold it. With ranges 9..13 and 32..32, c = 20 selects 9..13 and fails because 20 is above
// 13.
bool in_ranges(std::span<const CodePointRange> ranges, std::int32_t c) {
  if (c < 0) return false;
  auto after = std::upper_bound(ranges.begin(), ranges.end(), static_cast<char32_t>(c),
                                [](char32_t value, const CodePointRange& range) { return value < range.first; });
  return after != ranges.begin() && static_cast<char32_t>(c) <= std::prev(after)->last;
}

// Whether a cased letter lies on that side of the sigma, looking through the characters the
// rule ignores (cased ones among them); an ill-formed sequence ends the search.
bool cased_letter_before(std::string_view text, std::int64_t sigma_start) {
  while (sigma_start > 0) {
    // Passing sigma_start twice moves it back one character per turn, so the loop always ends.
    std::int32_t c = decode_previous(text, sigma_start, sigma_start);
    if (in_ranges(kSigmaContextIgnorable, c)) continue;
    return in_ranges(kCased, c);
  }
  return false;
}

bool cased_letter_after(std::string_view text, std::int64_t sigma_end) {
  const auto length = static_cast<std::int64_t>(text.size());
  while (sigma_end < length) {
    std::int32_t c = decode_next(text, sigma_end);
    if (in_ranges(kSigmaContextIgnorable, c)) continue;
    return in_ranges(kCased, c);
  }
  return false;
}

}  // namespace

bool is_white_space(char32_t c) { return in_ranges(kWhiteSpace, static_cast<std::int32_t>(c)); }

std::string lower_case_non_ascii(std::string_view text) {
  std::string lowered;
  lowered.reserve(text.size());
  const auto length = static_cast<std::int64_t>(text.size());
  std::int64_t i = 0;
  while (i < length) {
    const std::int64_t start = i;
    const std::int32_t c = decode_next(text, i);
    const std::string_view original = text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start));
    if (c >= 'A' && c <= 'Z') {
      lowered += static_cast<char>(c - 'A' + 'a');
      continue;
    }
    // Also catches the negative result of an ill-formed sequence, whose bytes are copied as they
    // stand.
    if (c < 0x80) {
      lowered += original;
      continue;
    }
    // A sigma ending a word after a cased letter takes the final form; one that stands alone or
    // has a cased letter after it goes on to the table.
    if (static_cast<char32_t>(c) == kCapitalSigma && cased_letter_before(text, start) && !cased_letter_after(text, i)) {
      lowered += kFinalSigma;
      continue;
    }
    // The search relies on kLowerMappings being sorted by code point. A character without an entry
    // keeps its original bytes.
    auto mapping = std::lower_bound(std::begin(kLowerMappings), std::end(kLowerMappings), static_cast<char32_t>(c),
                                    [](const LowerMapping& m, char32_t value) { return m.code_point < value; });
    if (mapping != std::end(kLowerMappings) && mapping->code_point == static_cast<char32_t>(c))
      lowered += mapping->lowered;
    else
      lowered += original;
  }
  return lowered;
}

}  // namespace quillo::text::detail
