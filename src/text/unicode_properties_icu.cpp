/*
 * Answers the white-space and lower-casing questions through ICU, which writes the lowered text
 * into a string by way of a byte sink.
 */
#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/uchar.h>

#include "text/unicode_properties.h"

namespace quillo::text::detail {

bool is_white_space(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)) != 0; }

std::string lower_case_non_ascii(std::string_view text) {
  std::string lowered;
  lowered.reserve(text.size());
  icu::StringByteSink<std::string> sink(&lowered);
  UErrorCode status = U_ZERO_ERROR;
  // The root locale: the language-neutral default mapping.
  icu::CaseMap::utf8ToLower("", 0, icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), sink,
                            nullptr, status);
  // On failure the sink may hold partial output, so the input is returned unchanged instead.
  if (U_FAILURE(status)) return std::string(text);
  return lowered;
}

}  // namespace quillo::text::detail
