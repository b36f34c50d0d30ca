/*
 * Converts between UTF-8 strings and COM-allocated UTF-16 text, whose ownership passes with each
 * call.
 */
#include "framework/win32/com.h"

#include <algorithm>

#include "framework/win32/win32_text.h"

namespace quillo::framework::win32 {

std::string take_co_text(LPWSTR text) {
  if (!text) return {};
  std::string taken = narrow(text);
  CoTaskMemFree(text);
  return taken;
}

LPWSTR co_text(std::string_view utf8) {
  std::wstring utf16 = wide(utf8);
  // The extra unit holds the terminator: "abc" needs 4 units, 8 bytes.
  auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc((utf16.size() + 1) * sizeof(wchar_t)));
  if (!copy) return nullptr;
  std::copy(utf16.begin(), utf16.end(), copy);
  copy[utf16.size()] = L'\0';
  return copy;
}

}  // namespace quillo::framework::win32
