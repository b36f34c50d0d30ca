/*
 * Converts between UTF-8 and UTF-16 through ICU's UnicodeString.
 */
#include "platform/utf16.h"

#include <unicode/unistr.h>

namespace quillo::platform {

std::u16string to_utf16(std::string_view utf8) {
  auto units = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
  return std::u16string(units.getBuffer(), static_cast<std::size_t>(units.length()));
}

std::string to_utf8(std::u16string_view utf16) {
  // Aliases the caller's units without copying them; false says they need not end in a zero, as a
  // view may not.
  icu::UnicodeString units(false, utf16.data(), static_cast<int32_t>(utf16.size()));
  std::string out;
  units.toUTF8String(out);
  return out;
}

}  // namespace quillo::platform
