// UTF-8 and UTF-16 in portable code; malformed input becomes U+FFFD.
#pragma once

#include <string>
#include <string_view>

namespace quillo::platform {

std::u16string to_utf16(std::string_view utf8);
std::string to_utf8(std::u16string_view utf16);

}  // namespace quillo::platform
