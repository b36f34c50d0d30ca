#include "framework/win32/com.h"

namespace quillo::framework::win32 {

std::wstring widen(std::string_view utf8) {
  if (utf8.empty()) return {};
  int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), length);
  return wide;
}

std::string narrow(const wchar_t* utf16) {
  if (!utf16 || !*utf16) return {};
  int length = WideCharToMultiByte(CP_UTF8, 0, utf16, -1, nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, utf16, -1, text.data(), length, nullptr, nullptr);
  text.pop_back();  // the terminator counted by -1
  return text;
}

std::string take_co_text(LPWSTR text) {
  std::string taken = narrow(text);
  if (text) CoTaskMemFree(text);
  return taken;
}

}  // namespace quillo::framework::win32
