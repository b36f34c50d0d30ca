// Waiting, injectable: the flows sleep through a Clock so tests record the waits.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <vector>

namespace quillo::platform {

using std::chrono::milliseconds;

class Clock {
 public:
  virtual ~Clock() = default;
  virtual void sleep_for(milliseconds duration) = 0;
};

// Sleeps the calling thread.
class SystemClock : public Clock {
 public:
  void sleep_for(milliseconds duration) override;
};

// Simulated time: a sleep records its length and moves the time on at once, running the tasks
// that fall due on the way in due order. Thread-safe.
class ManualClock : public Clock {
 public:
  void sleep_for(milliseconds duration) override;
  // Moves the time on without recording a sleep.
  void advance(milliseconds duration);
  milliseconds now() const;
  // Runs the task when the time has moved on by `delay` (a delay of 0 runs at the next move).
  void schedule_after(milliseconds delay, std::function<void()> task);
  // Every sleep so far, in order.
  std::vector<milliseconds> sleeps() const;
  void clear_sleeps();
  // Called with each sleep's length before the time moves on, on the sleeping thread.
  void on_sleep(std::function<void(milliseconds)> hook);

 private:
  struct Task {
    milliseconds due;
    unsigned long order;
    std::function<void()> run;
  };

  mutable std::mutex mutex_;
  milliseconds now_{0};
  unsigned long next_order_ = 0;
  std::vector<Task> tasks_;
  std::vector<milliseconds> sleeps_;
  std::function<void(milliseconds)> hook_;
};

}  // namespace quillo::platform
