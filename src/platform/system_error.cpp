/*
 * Formats error codes as text, turning Win32 codes into HRESULTs first.
 */
#include "platform/system_error.h"

#include <cstdio>

namespace quillo::platform {

std::uint32_t hresult_from_win32(std::uint32_t code) {
  if (code == 0 || (code & 0x80000000u) != 0) return code;
  // Keeps the low 16 bits, then adds facility 7 and the failure bit: 5 becomes 0x80070005.
  return (code & 0xFFFFu) | (7u << 16) | 0x80000000u;
}

std::string system_error_text(std::uint32_t code, std::string_view message) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08X", hresult_from_win32(code));
  if (message.empty()) return hex;
  std::string text(message);
  text += " (";
  text += hex;
  text += ')';
  return text;
}

}  // namespace quillo::platform
