// An event-loop thread for the Win32 backend's tests: the thread becomes the framework's main
// thread and runs its message loop (COM apartment-threaded, as the program's own), while the
// test thread calls in from outside, as the program's other threads do.
#pragma once

#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "framework/main_thread.h"

namespace quillo::framework::win32::testing {

class EventLoopThread {
 public:
  EventLoopThread();
  ~EventLoopThread();
  EventLoopThread(const EventLoopThread&) = delete;
  EventLoopThread& operator=(const EventLoopThread&) = delete;

  const std::shared_ptr<MainThread>& main() const { return main_; }
  DWORD thread_id() const { return thread_id_; }

  // Runs fn on the loop's thread and waits for its value.
  template <class F>
  auto run(F fn) -> decltype(fn()) {
    using T = decltype(fn());
    auto task = std::make_shared<std::packaged_task<T()>>(std::move(fn));
    auto future = task->get_future();
    main_->post([task] { (*task)(); });
    return future.get();
  }

 private:
  std::thread thread_;
  std::shared_ptr<MainThread> main_;
  DWORD thread_id_ = 0;
};

// Waits until the condition holds, or gives up after a bound meant only to end a hung case
// (the outcome is checked by the caller, never the time it took).
bool eventually(const std::function<bool()>& condition, std::chrono::seconds bound = std::chrono::seconds(20));

// The open popup menu's window (a tray's menu), once the menu runs; null when none came.
HWND open_menu_window();
// The texts of the menu's items, in order.
std::vector<std::wstring> menu_item_texts(HMENU menu);

// Starts the helper program (../helpers/quillo_win_framework_helper.exe beside the tests) as a
// later start of the program named `identifier`, with the arguments, in the folder; gives its
// exit status: 0 when it handed over to the running instance, 10 when it became the first.
DWORD start_again(const std::string& identifier, const std::vector<std::wstring>& arguments, const std::wstring& folder);

// Records what a test waits for, from any thread.
template <class T>
class Recorder {
 public:
  void add(T value) {
    std::lock_guard lock(mutex_);
    values_.push_back(std::move(value));
  }
  std::vector<T> values() {
    std::lock_guard lock(mutex_);
    return values_;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    values_.clear();
  }
  std::size_t size() {
    std::lock_guard lock(mutex_);
    return values_.size();
  }

 private:
  std::mutex mutex_;
  std::vector<T> values_;
};

}  // namespace quillo::framework::win32::testing
