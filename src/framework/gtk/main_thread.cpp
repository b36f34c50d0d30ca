#include "framework/gtk/main_thread.h"

#include <glib.h>

namespace quillo::framework::gtk {

bool MainThread::post(std::function<void()> fn) {
  std::lock_guard lock(mutex_);
  if (stopped_) return false;
  queue_.push_back(std::move(fn));
  if (!scheduled_) {
    scheduled_ = true;
    // The idle source keeps this object alive until it has run.
    auto* keep = new std::shared_ptr<MainThread>(shared_from_this());
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          (*static_cast<std::shared_ptr<MainThread>*>(data))->drain();
          return G_SOURCE_REMOVE;
        },
        keep, [](gpointer data) { delete static_cast<std::shared_ptr<MainThread>*>(data); });
  }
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

}  // namespace quillo::framework::gtk
