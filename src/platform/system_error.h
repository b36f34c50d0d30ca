// The text of a failed system call: the system's message for the error code, a blank and the
// code as an HRESULT in parentheses, "0x" and eight upper-case hexadecimal digits.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quillo::platform {

// The error codes the in-memory backend reports (the system's numbers).
inline constexpr std::uint32_t kErrorAccessDenied = 5;
inline constexpr std::uint32_t kErrorNotEnoughMemory = 8;
inline constexpr std::uint32_t kErrorInvalidWindowHandle = 1400;
inline constexpr std::uint32_t kErrorClipboardNotOpen = 1418;

// A Win32 error code as an HRESULT of the Win32 facility; 0 and already-negative values stay.
std::uint32_t hresult_from_win32(std::uint32_t code);

// "{message} (0x8007XXXX)"; only "0x8007XXXX" when the system has no message for the code.
std::string system_error_text(std::uint32_t code, std::string_view message);

}  // namespace quillo::platform
