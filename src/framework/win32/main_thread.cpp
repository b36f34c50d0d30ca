/*
 * Runs queued functions on the thread that owns a hidden message-only window. post adds to the
 * queue and sends the window a message; the message loop dispatches it to window_procedure, which
 * calls drain. The mutex guards queue_, woken_ and stopped_, while queued functions run outside
 * it, so one of them may itself call post.
 */
#include "framework/win32/main_thread.h"

#include "platform/win32/win32_error.h"

namespace quillo::framework::win32 {

namespace {
constexpr UINT kDrainMessage = WM_APP + 1;
constexpr wchar_t kClassName[] = L"QuilloMainThread";
}  // namespace

Result<std::shared_ptr<MainThread>> MainThread::adopt_current() {
  WNDCLASSEXW klass{};
  klass.cbSize = sizeof klass;
  klass.lpfnWndProc = window_procedure;
  klass.hInstance = GetModuleHandleW(nullptr);
  klass.lpszClassName = kClassName;
  if (!RegisterClassExW(&klass) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
    return err("cannot register the main thread's window class: " + platform::win32::last_error_text());
  std::shared_ptr<MainThread> main(new MainThread());
  main->thread_ = GetCurrentThreadId();
  main->window_ = CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, klass.hInstance, nullptr);
  if (!main->window_) return err("cannot create the main thread's window: " + platform::win32::last_error_text());
  SetWindowLongPtrW(main->window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(main.get()));
  return main;
}

MainThread::~MainThread() {
  stop();
  if (window_) DestroyWindow(window_);
}

bool MainThread::post(std::function<void()> fn) {
  std::lock_guard lock(mutex_);
  if (stopped_) return false;
  queue_.push_back(std::move(fn));
  // One message covers a whole batch: three posts before a drain send one. If PostMessageW fails,
  // woken_ stays false and the next post tries again.
  if (!woken_) woken_ = PostMessageW(window_, kDrainMessage, 0, 0) != FALSE;
  return true;
}

void MainThread::stop() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    dropped.swap(queue_);
  }
  // Destroyed outside the lock: a dropped call's promise wakes its waiter with an error.
}

void MainThread::drain() {
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(mutex_);
    // Reset under the same lock that empties the queue, so a post right after it sends a new
    // message instead of relying on the one being handled.
    woken_ = false;
    batch.swap(queue_);
  }
  // Work queued while this batch runs waits for the next message, so the loop's other messages
  // (input, paint, WebView2's completions) are never starved.
  for (auto& fn : batch) fn();
}

LRESULT CALLBACK MainThread::window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kDrainMessage) {
    if (auto* self = reinterpret_cast<MainThread*>(GetWindowLongPtrW(window, GWLP_USERDATA))) self->drain();
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace quillo::framework::win32
