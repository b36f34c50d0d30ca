// The blocking pool on which the long-running commands run. A task never waits for a free
// worker while the pool is below its size limit: a new worker starts when none is idle, so
// calls overlap. Workers that stay idle for the keep-alive time end.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace quillo::commands {

class TaskPool {
 public:
  explicit TaskPool(std::size_t max_workers = 64,
                    std::chrono::milliseconds keep_alive = std::chrono::seconds(10));
  // Runs the tasks already submitted, then waits for every worker to end.
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  void submit(std::function<void()> task);
  // Runs the task on a worker after every task submitted in order before it has ended: one at a
  // time, in the order they came.
  void submit_in_order(std::function<void()> task);
  // Waits until every task submitted in order so far has ended.
  void wait_for_in_order();

 private:
  void work();
  void run_in_order();

  const std::size_t max_workers_;
  const std::chrono::milliseconds keep_alive_;
  std::mutex mutex_;
  std::condition_variable task_ready_;
  std::condition_variable worker_ended_;
  std::deque<std::function<void()>> queue_;
  std::deque<std::function<void()>> in_order_;
  bool in_order_running_ = false;
  std::condition_variable in_order_idle_;
  std::size_t workers_ = 0;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

}  // namespace quillo::commands
