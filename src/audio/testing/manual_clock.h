// A clock that moves only when a test moves it.
#pragma once

#include <chrono>
#include <mutex>

#include "audio/clock.h"

namespace quillo::audio::testing {

class ManualClock final : public Clock {
 public:
  time_point now() const override {
    std::lock_guard lock(mutex_);
    return now_;
  }
  void advance(duration by) {
    std::lock_guard lock(mutex_);
    now_ += by;
  }

 private:
  mutable std::mutex mutex_;
  time_point now_{std::chrono::hours(1)};
};

}  // namespace quillo::audio::testing
