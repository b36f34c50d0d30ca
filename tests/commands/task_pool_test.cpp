// The pool's in-order tasks: one at a time in the order they came, on a thread below the
// caller's priority, while plain tasks keep running at once and at the caller's priority.
#include "commands/task_pool.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace quillo::commands {
namespace {

int this_thread_nice() { return getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())); }

TEST(TaskPoolInOrder, RunInOrderBelowTheCallerWhilePlainTasksAnswerAtOnce) {
  const int caller = this_thread_nice();
  std::mutex mutex;
  std::condition_variable changed;
  bool release = false;
  std::vector<int> ran;
  std::vector<int> in_order_nice;
  int plain_nice = 0;
  bool plain_ran = false;
  {
    TaskPool pool;
    // The first in-order task holds the queue, as a long save does.
    pool.submit_in_order([&] {
      std::unique_lock lock(mutex);
      in_order_nice.push_back(this_thread_nice());
      changed.wait_for(lock, std::chrono::seconds(30), [&] { return release; });
      ran.push_back(1);
    });
    for (int task = 2; task <= 3; ++task) {
      pool.submit_in_order([&, task] {
        std::lock_guard lock(mutex);
        in_order_nice.push_back(this_thread_nice());
        ran.push_back(task);
      });
    }
    pool.submit([&] {
      std::lock_guard lock(mutex);
      plain_nice = this_thread_nice();
      plain_ran = true;
      changed.notify_all();
    });
    {
      std::unique_lock lock(mutex);
      ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [&] { return plain_ran; }))
          << "a plain task waited behind the in-order queue";
      EXPECT_TRUE(ran.empty());
      release = true;
      changed.notify_all();
    }
    pool.wait_for_in_order();
    // After the queue has run dry, a later burst runs below the caller too.
    pool.submit_in_order([&] {
      std::lock_guard lock(mutex);
      in_order_nice.push_back(this_thread_nice());
      ran.push_back(4);
    });
    // Ending the pool waits for what is queued.
  }
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3, 4}));
  ASSERT_EQ(in_order_nice.size(), 4u);
  for (int nice : in_order_nice) EXPECT_GT(nice, caller);
  EXPECT_EQ(plain_nice, caller) << "the lowered priority reached a plain worker";
}

}  // namespace
}  // namespace quillo::commands
