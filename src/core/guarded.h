// A value behind its own lock that remembers a holder which failed while holding it.
//
// C++ mutexes have no notion of a broken lock, but the application state needs one: once a
// holder has failed (an exception escaped while it held the lock), the value may be half
// changed, so later users must know. The lock itself stays usable.
#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

namespace quillo {

template <class T>
class Guarded {
 public:
  Guarded() = default;
  explicit Guarded(T initial) : value_(std::move(initial)) {}
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  // Runs fn(T&) under the lock. Gives nothing when the lock is broken (fn does not run);
  // otherwise fn's result, or true for an fn that returns nothing. An exception thrown by fn
  // breaks the lock for good and is passed on.
  template <class F>
  auto with(F&& fn) {
    using R = std::invoke_result_t<F, T&>;
    std::lock_guard lock(mutex_);
    if constexpr (std::is_void_v<R>) {
      if (broken_) return false;
      run_marking_failure(fn);
      return true;
    } else {
      if (broken_) return std::optional<R>{};
      return std::optional<R>{run_marking_failure(fn)};
    }
  }

  // A copy of the value, or nothing when the lock is broken.
  std::optional<T> read() {
    return with([](T& value) -> T { return value; });
  }

  // Replaces the value; false when the lock is broken (nothing is written).
  bool write(T value) {
    return with([&](T& current) { current = std::move(value); });
  }

  bool broken() const { return broken_.load(); }

  // Breaks the lock as a failing holder would; tests use it to reach the broken-lock paths.
  void break_lock() {
    std::lock_guard lock(mutex_);
    broken_ = true;
  }

 private:
  template <class F>
  decltype(auto) run_marking_failure(F& fn) {
    struct MarkOnUnwind {
      std::atomic<bool>& broken;
      int exceptions_at_entry = std::uncaught_exceptions();
      ~MarkOnUnwind() {
        if (std::uncaught_exceptions() > exceptions_at_entry) broken = true;
      }
    } mark{broken_};
    return fn(value_);
  }

  std::mutex mutex_;
  std::atomic<bool> broken_{false};
  T value_{};
};

}  // namespace quillo
