// Channels between the command tasks, the audio worker and the stream callback.
//
// One core serves three uses: the worker's unbounded command queue (many senders, one
// receiver), the one-shot reply of each command (which must tell a dropped sender from a slow
// one, and refuse a reply nobody waits for any more) and the first-audio signal (capacity 1, a
// send that never blocks the audio thread). The texts are the ones the pages receive.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "core/result.h"

namespace quillo::audio {

inline constexpr const char* kSendOnClosedChannel = "sending on a closed channel";
inline constexpr const char* kTimedOutOnChannel = "timed out waiting on channel";
inline constexpr const char* kChannelEmptyAndClosed = "channel is empty and sending half is closed";

enum class Received { Value, TimedOut, Closed };

template <class T>
struct Receipt {
  Received status;
  std::optional<T> value;  // present exactly when status is Value
};

namespace detail {

template <class T>
struct ChannelCore {
  explicit ChannelCore(std::size_t capacity) : capacity(capacity) {}

  std::mutex mutex;
  std::condition_variable changed;
  std::deque<T> queue;
  std::size_t capacity;  // 0: unbounded
  std::size_t senders = 0;
  bool receiver_open = true;

  // Called with the lock held; true when a receiver has nothing more to wait for.
  bool ready() const { return !queue.empty() || senders == 0; }
};

}  // namespace detail

template <class T>
class Receiver;

template <class T>
class Sender {
 public:
  Sender() = default;
  explicit Sender(std::shared_ptr<detail::ChannelCore<T>> core) : core_(std::move(core)) { attach(); }
  Sender(const Sender& other) : core_(other.core_) { attach(); }
  Sender(Sender&& other) noexcept : core_(std::move(other.core_)) {}
  Sender& operator=(Sender other) noexcept {
    std::swap(core_, other.core_);
    return *this;
  }
  ~Sender() { detach(); }

  // Queues the value without waiting. Fails when the receiver is gone (the value is dropped)
  // or when a bounded channel is full.
  Status send(T value) {
    if (!core_) return err(kSendOnClosedChannel);
    std::unique_lock lock(core_->mutex);
    if (!core_->receiver_open) {
      lock.unlock();
      return err(kSendOnClosedChannel);
    }
    if (core_->capacity != 0 && core_->queue.size() >= core_->capacity) return err("channel is full");
    core_->queue.push_back(std::move(value));
    lock.unlock();
    core_->changed.notify_all();
    return {};
  }

  // Drops this sending end; a receiver sees the channel closed once every sender is gone.
  void close() {
    detach();
    core_.reset();
  }

 private:
  void attach() {
    if (!core_) return;
    std::lock_guard lock(core_->mutex);
    ++core_->senders;
  }
  void detach() {
    if (!core_) return;
    bool last;
    {
      std::lock_guard lock(core_->mutex);
      last = --core_->senders == 0;
    }
    if (last) core_->changed.notify_all();
  }

  std::shared_ptr<detail::ChannelCore<T>> core_;
};

template <class T>
class Receiver {
 public:
  Receiver() = default;
  explicit Receiver(std::shared_ptr<detail::ChannelCore<T>> core) : core_(std::move(core)) {}
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&& other) noexcept {
    close();
    core_ = std::move(other.core_);
    return *this;
  }
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  ~Receiver() { close(); }

  // Waits without a time limit; none once the channel is empty and every sender is gone.
  std::optional<T> receive() {
    std::unique_lock lock(core_->mutex);
    core_->changed.wait(lock, [&] { return core_->ready(); });
    return take(lock);
  }

  // Waits at most `limit`. With close_on_timeout the receiver closes in the same step that
  // finds the time up, so a value sent afterwards is refused rather than left unread.
  Receipt<T> receive_for(std::chrono::steady_clock::duration limit, bool close_on_timeout = false) {
    std::unique_lock lock(core_->mutex);
    if (!core_->changed.wait_for(lock, limit, [&] { return core_->ready(); })) {
      if (close_on_timeout) core_->receiver_open = false;
      return {Received::TimedOut, std::nullopt};
    }
    auto value = take(lock);
    return value ? Receipt<T>{Received::Value, std::move(value)} : Receipt<T>{Received::Closed, std::nullopt};
  }

  // Refuses further sends and drops what is queued (outside the lock: queued values may own
  // the sending ends of other channels).
  void close() {
    if (!core_) return;
    std::deque<T> dropped;
    {
      std::lock_guard lock(core_->mutex);
      core_->receiver_open = false;
      dropped.swap(core_->queue);
    }
    core_.reset();
  }

 private:
  std::optional<T> take(std::unique_lock<std::mutex>&) {
    if (core_->queue.empty()) return std::nullopt;
    T value = std::move(core_->queue.front());
    core_->queue.pop_front();
    return value;
  }

  std::shared_ptr<detail::ChannelCore<T>> core_;
};

// capacity 0 makes an unbounded channel.
template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel(std::size_t capacity = 0) {
  auto core = std::make_shared<detail::ChannelCore<T>>(capacity);
  return {Sender<T>(core), Receiver<T>(core)};
}

}  // namespace quillo::audio
