/*
 * Runs tasks on detached threads that share one queue, and starts a thread only when the idle ones
 * cannot cover the queued tasks. One mutex guards both queues, the counts and the flags; it is
 * released while a task runs, so tasks can overlap and submit more. Ordered tasks wait in a second
 * queue, which one runner, itself an ordinary task, empties one by one.
 */
#include "commands/task_pool.h"

#include <thread>

namespace quillo::commands {

TaskPool::TaskPool(std::size_t max_workers, std::chrono::milliseconds keep_alive)
    : max_workers_(max_workers < 1 ? 1 : max_workers), keep_alive_(keep_alive) {}

TaskPool::~TaskPool() {
  std::unique_lock lock(mutex_);
  stopping_ = true;
  task_ready_.notify_all();
  // Detached threads cannot be joined, so the count is what shows that no worker still uses the
  // members.
  worker_ended_.wait(lock, [&] { return workers_ == 0; });
}

void TaskPool::submit(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  queue_.push_back(std::move(task));
  // Idle workers that are already woken for earlier tasks do not count as free.
  if (idle_ >= queue_.size()) {
    task_ready_.notify_one();
    return;
  }
  // Reached, for example, with one idle worker and two queued tasks. At the size limit the task
  // stays queued until a worker returns for it.
  if (workers_ < max_workers_) {
    ++workers_;
    std::thread([this] { work(); }).detach();
  }
}

void TaskPool::submit_in_order(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    in_order_.push_back(std::move(task));
    // The active runner will find this task, because it sees the queue empty and clears the flag
    // under one hold of the lock.
    if (in_order_running_) return;
    in_order_running_ = true;
  }
  submit([this] { run_in_order(); });
}

void TaskPool::run_in_order() {
  std::unique_lock lock(mutex_);
  while (!in_order_.empty()) {
    std::function<void()> task = std::move(in_order_.front());
    in_order_.pop_front();
    lock.unlock();
    task();
    task = nullptr;
    lock.lock();
  }
  in_order_running_ = false;
  in_order_idle_.notify_all();
}

void TaskPool::wait_for_in_order() {
  std::unique_lock lock(mutex_);
  in_order_idle_.wait(lock, [&] { return !in_order_running_; });
}

void TaskPool::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (queue_.empty()) {
      if (stopping_) break;
      ++idle_;
      bool woken = task_ready_.wait_for(lock, keep_alive_, [&] { return !queue_.empty() || stopping_; });
      --idle_;
      // False means the keep-alive time passed with no task and no stop.
      if (!woken) break;
      continue;
    }
    std::function<void()> task = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    task();
    task = nullptr;  // release what the task captured before taking the lock again
    lock.lock();
  }
  --workers_;
  // The lock is still held, so the destructor cannot finish waiting during this call.
  worker_ended_.notify_all();
}

}  // namespace quillo::commands
