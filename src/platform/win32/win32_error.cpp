/*
 * Asks Windows for an error code's message, trims its end and passes it as UTF-8 to the shared
 * formatter.
 */
#include "platform/win32/win32_error.h"

#include <windows.h>

#include "platform/system_error.h"
#include "platform/utf16.h"

namespace quillo::platform::win32 {

std::string system_error_text_of(std::uint32_t code) {
  // The system allocates this buffer, so LocalFree must release it; it stays null when no message
  // is found, which leaves just the hexadecimal code.
  wchar_t* buffer = nullptr;
  DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
      0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::u16string message;
  if (length != 0 && buffer != nullptr) message.assign(reinterpret_cast<const char16_t*>(buffer), length);
  ::LocalFree(buffer);
  while (!message.empty() && (message.back() == u'\r' || message.back() == u'\n' || message.back() == u' '))
    message.pop_back();
  return system_error_text(code, to_utf8(message));
}

std::string last_error_text() { return system_error_text_of(::GetLastError()); }

}  // namespace quillo::platform::win32
