/*
 * Sleeps for real on the system clock and in simulation on the manual one. A manual sleep is
 * recorded, passed to the hook and then handed to advance, which steps the time from one due task
 * to the next. One mutex guards the shared state, and the hook and the tasks run outside it so
 * they can call back into the clock.
 */
#include "platform/clock.h"

#include <algorithm>
#include <thread>

namespace quillo::platform {

void SystemClock::sleep_for(milliseconds duration) { std::this_thread::sleep_for(duration); }

void ManualClock::sleep_for(milliseconds duration) {
  std::function<void(milliseconds)> hook;
  {
    std::lock_guard lock(mutex_);
    sleeps_.push_back(duration);
    hook = hook_;
  }
  if (hook) hook(duration);
  advance(duration);
}

void ManualClock::advance(milliseconds duration) {
  milliseconds target;
  {
    std::lock_guard lock(mutex_);
    // The end is fixed before any task runs. From 100, advance(50) runs a task due at 120 with
    // now() at 120, leaves one due at 160 waiting and stops at 150.
    target = now_ + duration;
  }
  // A task may schedule further tasks or read the time, so each runs without the lock.
  for (;;) {
    std::function<void()> run;
    {
      std::lock_guard lock(mutex_);
      auto next = std::min_element(tasks_.begin(), tasks_.end(), [](const Task& a, const Task& b) {
        return a.due != b.due ? a.due < b.due : a.order < b.order;
      });
      if (next == tasks_.end() || next->due > target) {
        // A task may itself have moved the time past the target, and time must not run back.
        now_ = std::max(now_, target);
        return;
      }
      now_ = std::max(now_, next->due);
      run = std::move(next->run);
      tasks_.erase(next);
    }
    run();
  }
}

milliseconds ManualClock::now() const {
  std::lock_guard lock(mutex_);
  return now_;
}

void ManualClock::schedule_after(milliseconds delay, std::function<void()> task) {
  std::lock_guard lock(mutex_);
  tasks_.push_back({now_ + delay, next_order_++, std::move(task)});
}

std::vector<milliseconds> ManualClock::sleeps() const {
  std::lock_guard lock(mutex_);
  return sleeps_;
}

void ManualClock::clear_sleeps() {
  std::lock_guard lock(mutex_);
  sleeps_.clear();
}

void ManualClock::on_sleep(std::function<void(milliseconds)> hook) {
  std::lock_guard lock(mutex_);
  hook_ = std::move(hook);
}

}  // namespace quillo::platform
