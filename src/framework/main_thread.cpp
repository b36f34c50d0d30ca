#include "framework/main_thread.h"

namespace quillo::framework {

bool MainThread::post(std::function<void()> fn) {
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    if (stopped_) return false;
    queue_.push_back(std::move(fn));
    wake = !std::exchange(scheduled_, true);
  }
  if (wake) wake_(shared_from_this());
  return true;
}

void MainThread::drain() {
  std::deque<std::function<void()>> work;
  {
    std::lock_guard lock(mutex_);
    work.swap(queue_);
    scheduled_ = false;
  }
  for (auto& fn : work) fn();
}

void MainThread::stop() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    dropped.swap(queue_);
  }
  // `dropped` goes out of scope here, outside the lock: waiting callers see a broken promise.
}

}  // namespace quillo::framework
