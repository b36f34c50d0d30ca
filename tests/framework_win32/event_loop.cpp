#include "event_loop.h"

#include <objbase.h>

#include "framework/win32/message_loop.h"

namespace quillo::framework::win32::testing {

EventLoopThread::EventLoopThread() {
  std::promise<std::pair<std::shared_ptr<MainThread>, DWORD>> started;
  auto ready = started.get_future();
  thread_ = std::thread([&started] {
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    auto main = adopt_win32_main_thread();
    // The thread's message queue exists before anyone posts to it.
    MSG peek;
    ::PeekMessageW(&peek, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
    started.set_value({main, ::GetCurrentThreadId()});
    run_message_loop();
    main->stop();
    ::CoUninitialize();
  });
  auto [main, id] = ready.get();
  main_ = std::move(main);
  thread_id_ = id;
}

EventLoopThread::~EventLoopThread() {
  ::PostThreadMessageW(thread_id_, WM_QUIT, 0, 0);
  thread_.join();
}

bool eventually(const std::function<bool()>& condition, std::chrono::seconds bound) {
  auto give_up = std::chrono::steady_clock::now() + bound;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

HWND open_menu_window() {
  HWND menu = nullptr;
  eventually([&] {
    menu = ::FindWindowW(L"#32768", nullptr);
    return menu && ::IsWindowVisible(menu);
  });
  return menu;
}

std::vector<std::wstring> menu_item_texts(HMENU menu) {
  std::vector<std::wstring> texts;
  for (int i = 0; i < ::GetMenuItemCount(menu); ++i) {
    wchar_t text[64] = {};
    ::GetMenuStringW(menu, static_cast<UINT>(i), text, 64, MF_BYPOSITION);
    texts.push_back(text);
  }
  return texts;
}

}  // namespace quillo::framework::win32::testing
