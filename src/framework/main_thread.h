// Carries work onto the event-loop thread, from any thread. Each backend wakes its own loop.
#pragma once

#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "core/result.h"

namespace quillo::framework {

inline constexpr const char* kApplicationEnded = "the application is no longer running";

class MainThread : public std::enable_shared_from_this<MainThread> {
 public:
  // Asks the event loop to call drain() on its thread soon, keeping the object alive until then;
  // called from any thread, once for each batch of queued work.
  using Wake = std::function<void(std::shared_ptr<MainThread>)>;

  // The calling thread becomes the main thread.
  static std::shared_ptr<MainThread> adopt_current(Wake wake) {
    return std::shared_ptr<MainThread>(new MainThread(std::move(wake)));
  }

  bool is_current() const { return std::this_thread::get_id() == id_; }

  // Queues fn for the main loop; false once the application has stopped.
  bool post(std::function<void()> fn);

  // Runs fn on the main thread and waits for its outcome (a Result<T>, or a Status for void); on
  // the main thread it runs at once.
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

  // Main thread: runs what is queued.
  void drain();

  // Refuses further work and drops what is queued; waiting callers get an error.
  void stop();

 private:
  explicit MainThread(Wake wake) : id_(std::this_thread::get_id()), wake_(std::move(wake)) {}

  std::thread::id id_;
  Wake wake_;
  std::mutex mutex_;
  std::deque<std::function<void()>> queue_;
  bool scheduled_ = false;
  bool stopped_ = false;
};

}  // namespace quillo::framework
