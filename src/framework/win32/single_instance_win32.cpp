#include "framework/win32/single_instance_win32.h"

#include <shellapi.h>

#include <chrono>
#include <thread>

#include "framework/win32/message_loop.h"
#include "framework/win32/win32_text.h"

namespace quillo::framework::win32 {
namespace {

// Marks the hand-over among other WM_COPYDATA a window might get.
constexpr ULONG_PTR kStartRequestTag = 0x51'53'54'31;  // "QST1"
constexpr UINT kHandOverTimeoutMs = 5000;

std::wstring window_class_of(const std::string& identifier) { return wide(identifier) + L".instance"; }

Status hand_over(const std::wstring& window_class, const StartRequest& start) {
  std::string line = encode_start_request(start);
  // The running instance may be between taking the mutex and listening: try for a while.
  for (int attempt = 0; attempt < 50; ++attempt) {
    if (HWND running = ::FindWindowExW(HWND_MESSAGE, nullptr, window_class.c_str(), nullptr)) {
      DWORD process = 0;
      ::GetWindowThreadProcessId(running, &process);
      // This start is the user's latest action: it may hand the foreground on.
      ::AllowSetForegroundWindow(process);
      COPYDATASTRUCT data{kStartRequestTag, static_cast<DWORD>(line.size()), line.data()};
      DWORD_PTR answer = 0;
      if (::SendMessageTimeoutW(running, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_ABORTIFHUNG,
                                kHandOverTimeoutMs, &answer) && answer == TRUE)
        return {};
      return err("the running instance did not take the hand-over");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return err("the running instance does not answer");
}

}  // namespace

InstanceGuard::InstanceGuard(HANDLE mutex, std::wstring window_class)
    : mutex_(mutex), window_class_(std::move(window_class)) {}

InstanceGuard::~InstanceGuard() {
  if (window_) {
    ::SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    ::DestroyWindow(window_);
  }
  ::UnregisterClassW(window_class_.c_str(), ::GetModuleHandleW(nullptr));
  ::CloseHandle(mutex_);  // the last handle: the mutex is gone
}

Status InstanceGuard::listen(std::function<void(StartRequest)> on_start) {
  on_start_ = std::move(on_start);
  if (!register_window_class(window_class_.c_str(), procedure))
    return err(system_error("cannot register the single-instance window class"));
  window_ = create_message_window(window_class_.c_str());
  if (!window_) return err(system_error("cannot create the single-instance window"));
  ::SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  return {};
}

LRESULT CALLBACK InstanceGuard::procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* self = reinterpret_cast<InstanceGuard*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self && message == WM_COPYDATA) {
    const auto& data = *reinterpret_cast<const COPYDATASTRUCT*>(lparam);
    if (data.dwData != kStartRequestTag) return FALSE;
    std::optional<StartRequest> request =
        decode_start_request(std::string_view(static_cast<const char*>(data.lpData), data.cbData));
    if (!request) return FALSE;
    // Answered first: the second start ends while this one raises its window.
    ::ReplyMessage(TRUE);
    self->on_start_(std::move(*request));
    return TRUE;
  }
  return ::DefWindowProcW(window, message, wparam, lparam);
}

StartRequest this_process_start() {
  StartRequest start;
  int count = 0;
  if (wchar_t** args = ::CommandLineToArgvW(::GetCommandLineW(), &count)) {
    for (int i = 0; i < count; ++i) start.args.push_back(narrow(args[i]));
    ::LocalFree(args);
  }
  DWORD units = ::GetCurrentDirectoryW(0, nullptr);
  std::wstring folder(units, L'\0');
  folder.resize(::GetCurrentDirectoryW(units, folder.data()));
  start.cwd = narrow(folder);
  return start;
}

Result<std::unique_ptr<InstanceGuard>> claim_single_instance(const std::string& identifier, const StartRequest& start) {
  // Local\: one running instance for each session of the user. The mutex's existence is the
  // sign; nobody waits on it.
  std::wstring mutex_name = L"Local\\" + wide(identifier) + L".instance";
  HANDLE mutex = ::CreateMutexW(nullptr, FALSE, mutex_name.c_str());
  if (!mutex) return err(system_error("cannot create the single-instance mutex"));
  if (::GetLastError() == ERROR_ALREADY_EXISTS) {
    ::CloseHandle(mutex);
    Status handed = hand_over(window_class_of(identifier), start);
    if (!handed) return std::move(handed).take_error();
    return std::unique_ptr<InstanceGuard>();
  }
  return std::make_unique<InstanceGuard>(mutex, window_class_of(identifier));
}

}  // namespace quillo::framework::win32
