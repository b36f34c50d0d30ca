/*
 * Converts text between UTF-8 and UTF-16 and turns system error codes into readable messages,
 * using narrow for the system's UTF-16 text.
 */
#include "framework/win32/win32_text.h"

namespace quillo::framework::win32 {

std::wstring wide(std::string_view utf8) {
  // The API rejects a length of 0, so empty text returns early. The first call counts the units
  // and the second fills the buffer: the two bytes of "é" become one unit. The explicit length
  // keeps a terminator out of the count.
  if (utf8.empty()) return {};
  int units = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring text(static_cast<std::size_t>(units), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), text.data(), units);
  return text;
}

std::string narrow(std::wstring_view utf16) {
  if (utf16.empty()) return {};
  int bytes = ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(bytes), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), text.data(), bytes, nullptr, nullptr);
  return text;
}

std::string system_error(const std::string& what, DWORD code) {
  wchar_t* message = nullptr;
  // The system allocates the buffer, which is why LocalFree follows. Inserts such as %1 stay as
  // text, since no arguments are passed.
  DWORD length = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, code, 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
  std::wstring text = length ? std::wstring(message, length) : L"";
  if (message) ::LocalFree(message);
  // "Access is denied.\r\n" becomes "Access is denied", so the text can stand inside a longer
  // message.
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ' || text.back() == L'.'))
    text.pop_back();
  if (text.empty()) return what + ": system error " + std::to_string(code);
  return what + ": " + narrow(text);
}

}  // namespace quillo::framework::win32
