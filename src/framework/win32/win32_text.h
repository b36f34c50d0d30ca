// Texts between the framework (UTF-8) and the Win32 API (UTF-16), and the system's error texts.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace quillo::framework::win32 {

std::wstring wide(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

// "{what}: {the system's message for the code}".
std::string system_error(const std::string& what, DWORD code = ::GetLastError());

}  // namespace quillo::framework::win32
