// UTF-8 and UTF-16 through the system's converters, which put U+FFFD in place of malformed
// input as the portable form does.
#include <windows.h>

#include "platform/utf16.h"

namespace quillo::platform {

std::u16string to_utf16(std::string_view utf8) {
  if (utf8.empty()) return {};
  int size = static_cast<int>(utf8.size());
  int units = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  std::u16string out(static_cast<std::size_t>(units), u'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, reinterpret_cast<wchar_t*>(out.data()), units);
  return out;
}

std::string to_utf8(std::u16string_view utf16) {
  if (utf16.empty()) return {};
  auto units = reinterpret_cast<const wchar_t*>(utf16.data());
  int size = static_cast<int>(utf16.size());
  int bytes = ::WideCharToMultiByte(CP_UTF8, 0, units, size, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(bytes), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, units, size, out.data(), bytes, nullptr, nullptr);
  return out;
}

}  // namespace quillo::platform
