// The installed WebView2 runtime, through WebView2Loader.dll (linked by its import library: the
// DLL ships beside quillo.exe, and mingw's linker reads the SDK's MSVC-format import library).
// Only the program links this; the glue's tests make their environment themselves.
#pragma once

#include <optional>
#include <string>

#include "framework/win32/webview_app.h"

namespace quillo::framework::win32 {

// The version of the runtime WebView2 would use; none when no runtime is installed (the loader
// answers HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)).
std::optional<std::string> installed_runtime_version();

// Makes the environment with CreateCoreWebView2EnvironmentWithOptions.
EnvironmentFactory runtime_environment_factory();

inline constexpr const char* kMissingRuntimeMessage =
    "Quillo cannot start: the Microsoft Edge WebView2 Runtime is not installed on this computer. "
    "Install the Evergreen WebView2 Runtime from https://developer.microsoft.com/microsoft-edge/webview2/ "
    "and start Quillo again.";
inline constexpr const char* kMissingRuntimeDebugLine = "[startup] webview2_runtime=missing";

// Says that the runtime is missing: on standard error, in the debug log and in a message box,
// which waits for the user.
void report_missing_runtime();

}  // namespace quillo::framework::win32
