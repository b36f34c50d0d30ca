/*
 * Finds the installed WebView2 runtime, makes environments with it and tells the user when it is
 * missing.
 */
#include "framework/win32/runtime.h"

#include <string>

#include "core/debug_log.h"
#include "framework/win32/win32_text.h"

namespace quillo::framework::win32 {

std::optional<std::string> installed_runtime_version() {
  LPWSTR version = nullptr;
  HRESULT found = GetAvailableCoreWebView2BrowserVersionString(nullptr, &version);
  if (FAILED(found) || !version) {
    if (version) CoTaskMemFree(version);
    return std::nullopt;
  }
  return take_co_text(version);
}

EnvironmentFactory runtime_environment_factory() {
  return [](const std::filesystem::path& user_data_folder, ICoreWebView2EnvironmentOptions* options,
            ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) {
    // The null folder asks for the installed runtime. The HRESULT covers the start of the call;
    // the environment itself arrives later through done.
    return CreateCoreWebView2EnvironmentWithOptions(nullptr, user_data_folder.wstring().c_str(), options, done);
  };
}

void report_missing_runtime() {
  // Written to the handle itself: a windowed program's C streams may have no standard error.
  std::string line = std::string(kMissingRuntimeMessage) + "\n";
  DWORD written = 0;
  // The handle can be null or invalid, and then the write is skipped. The message box comes last
  // because it blocks until closed; the other two reports are already made by then.
  HANDLE errors = GetStdHandle(STD_ERROR_HANDLE);
  if (errors && errors != INVALID_HANDLE_VALUE) WriteFile(errors, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  core::debug_log(kMissingRuntimeDebugLine);
  MessageBoxW(nullptr, wide(kMissingRuntimeMessage).c_str(), L"Quillo", MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

}  // namespace quillo::framework::win32
