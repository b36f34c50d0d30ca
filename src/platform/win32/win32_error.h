// The text of a failed Win32 call, as platform/system_error.h formats it: the system's own
// message for the code (FormatMessageW, without its line break) and the code as an HRESULT.
#pragma once

#include <cstdint>
#include <string>

namespace quillo::platform::win32 {

std::string system_error_text_of(std::uint32_t code);
// For the calling thread's last error (GetLastError).
std::string last_error_text();

}  // namespace quillo::platform::win32
