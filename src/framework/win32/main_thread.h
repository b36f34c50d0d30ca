// Carries work onto the thread that runs the Win32 message loop, from any thread: a queue
// drained by a message-only window, woken with PostMessageW.
#pragma once

#include <windows.h>

#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>

#include "core/result.h"

namespace quillo::framework::win32 {

inline constexpr const char* kApplicationEnded = "the application is no longer running";

class MainThread {
 public:
  // The calling thread becomes the main thread; its message loop drains the queue.
  static Result<std::shared_ptr<MainThread>> adopt_current();
  ~MainThread();

  bool is_current() const { return GetCurrentThreadId() == thread_; }

  // Queues fn for the message loop; false once stopped.
  bool post(std::function<void()> fn);

  // Runs fn on the main thread and waits for its outcome; on the main thread it runs at once.
  template <class T>
  Result<T> call(std::function<Result<T>()> fn) {
    if (is_current()) return fn();
    auto promise = std::make_shared<std::promise<Result<T>>>();
    auto future = promise->get_future();
    if (!post([promise, fn = std::move(fn)] { promise->set_value(fn()); })) return err(kApplicationEnded);
    try {
      return future.get();
    } catch (const std::future_error&) {  // dropped unrun when the application stopped
      return err(kApplicationEnded);
    }
  }

  // Refuses further work and drops what is queued; waiting callers get an error.
  void stop();

 private:
  MainThread() = default;
  static LRESULT CALLBACK window_procedure(HWND, UINT, WPARAM, LPARAM);
  void drain();

  DWORD thread_ = 0;
  HWND window_ = nullptr;
  std::mutex mutex_;
  std::deque<std::function<void()>> queue_;
  bool woken_ = false;
  bool stopped_ = false;
};

}  // namespace quillo::framework::win32
