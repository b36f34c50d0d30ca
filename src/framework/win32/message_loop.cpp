#include "framework/win32/message_loop.h"

namespace quillo::framework::win32 {
namespace {

constexpr wchar_t kWakeClass[] = L"QuilloMainThreadWake";
constexpr UINT kDrain = WM_APP + 1;

// The window's user data holds the main thread the window wakes; the window goes with it.
LRESULT CALLBACK wake_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kDrain) {
    auto* main = reinterpret_cast<std::weak_ptr<MainThread>*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (main)
      if (auto alive = main->lock()) alive->drain();
    return 0;
  }
  if (message == WM_NCDESTROY) delete reinterpret_cast<std::weak_ptr<MainThread>*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  return ::DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

void become_per_monitor_dpi_aware() { ::SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2); }

std::shared_ptr<MainThread> adopt_win32_main_thread() {
  register_window_class(kWakeClass, wake_procedure);
  HWND window = create_message_window(kWakeClass);
  // The posted message carries no reference: work queued meanwhile stays alive in the queue,
  // and a drain that finds the object gone has nothing to run.
  auto main = MainThread::adopt_current([window](std::shared_ptr<MainThread>) { ::PostMessageW(window, kDrain, 0, 0); });
  ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(new std::weak_ptr<MainThread>(main)));
  return main;
}

bool register_window_class(const wchar_t* name, WNDPROC procedure, UINT style, HCURSOR cursor) {
  WNDCLASSEXW type{sizeof type};
  type.style = style;
  type.lpfnWndProc = procedure;
  type.hInstance = ::GetModuleHandleW(nullptr);
  type.hCursor = cursor;
  type.lpszClassName = name;
  return ::RegisterClassExW(&type) || ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

HWND create_message_window(const wchar_t* class_name) {
  return ::CreateWindowExW(0, class_name, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, ::GetModuleHandleW(nullptr), nullptr);
}

int run_message_loop() {
  MSG message;
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
  return static_cast<int>(message.wParam);
}

}  // namespace quillo::framework::win32
