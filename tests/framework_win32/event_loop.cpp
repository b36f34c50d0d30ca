/*
 * Runs a message loop on a thread of its own and gives tests helpers to poll, inspect popup menus
 * and launch a second process. The constructor blocks until the loop's thread has delivered its
 * main-thread object and id; the destructor posts WM_QUIT to that id and joins.
 */
#include "event_loop.h"

#include <objbase.h>

#include "framework/win32/message_loop.h"
#include "framework/win32/win32_text.h"
#include "platform_win32/other_process.h"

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
    // Delivered only after the queue exists: PostThreadMessageW fails for a thread without one,
    // and a lost WM_QUIT would leave the join waiting forever.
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
  // The condition is tested before the clock, so it runs at least once even with a bound of zero.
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
    // Holds 63 characters and the terminator; longer texts are cut. An item without text gives an
    // empty string.
    wchar_t text[64] = {};
    ::GetMenuStringW(menu, static_cast<UINT>(i), text, 64, MF_BYPOSITION);
    texts.push_back(text);
  }
  return texts;
}

DWORD start_again(const std::string& identifier, const std::vector<std::wstring>& arguments, const std::wstring& folder) {
  // CreateProcessW may write into the command line, so it needs this modifiable string.
  std::wstring command = L"\"" + platform::win32::testing::path_beside_tests(L"..\\helpers\\quillo_win_framework_helper.exe") +
                         L"\" start " + wide(identifier);
  for (const std::wstring& argument : arguments) command += L" \"" + argument + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &startup, &process))
    return 1000;
  // The running instance answers on its event-loop thread, which keeps pumping meanwhile.
  ::WaitForSingleObject(process.hProcess, 60'000);
  // 1000 and 1001 lie outside the helper's own exit codes, so a failed launch or status query
  // cannot pass for an answer.
  DWORD status = 1001;
  ::GetExitCodeProcess(process.hProcess, &status);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  return status;
}

}  // namespace quillo::framework::win32::testing
