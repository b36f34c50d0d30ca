/*
 * Plays the part of an audio library for tests, with real threads and settable failures. A device
 * passes a build request to its MemoryAudioInput, which may hold it back, then creates a
 * MemoryStream and returns a handle that closes the stream when destroyed. The input keeps its own
 * reference to each stream, so tests can push actions into it and inspect it later. Devices and
 * input share the input's mutex, while each stream has its own mutex and callback thread.
 */
#include "audio/testing/memory_input.h"

#include <algorithm>

#include "audio/testing/eventually.h"

namespace quillo::audio::testing {

namespace {

// What the worker holds: closing it closes the stream, which tests may still look at.
class MemoryStreamHandle final : public InputStream {
 public:
  explicit MemoryStreamHandle(std::shared_ptr<MemoryStream> stream, std::optional<std::string> play_error)
      : stream_(std::move(stream)), play_error_(std::move(play_error)) {}
  ~MemoryStreamHandle() override { stream_->close(); }
  Status play() override {
    // The error was copied when the stream was built, so fail_plays affects only later builds. The
    // stream stays open but not playing.
    if (play_error_) return err(*play_error_);
    stream_->play();
    return {};
  }

 private:
  std::shared_ptr<MemoryStream> stream_;
  std::optional<std::string> play_error_;
};

}  // namespace

MemoryStream::MemoryStream(InputConfig config, InputDataCallback on_data, StreamErrorCallback on_error,
                           std::optional<Feed> feed)
    : config_(config), feed_(std::move(feed)), on_data_(std::move(on_data)), on_error_(std::move(on_error)) {}

MemoryStream::~MemoryStream() { close(); }

// Actions pushed before play wait in the queue until the thread starts; once closing has begun
// they are dropped.
void MemoryStream::push(Action action) {
  {
    std::lock_guard lock(mutex_);
    if (closing_) return;
    actions_.push_back(std::move(action));
  }
  changed_.notify_all();
}

void MemoryStream::deliver(std::vector<float> block) { push(std::move(block)); }
void MemoryStream::fail(std::string error) { push(std::move(error)); }
void MemoryStream::disconnect() { push(Disconnect{}); }

bool MemoryStream::playing() const {
  std::lock_guard lock(mutex_);
  return playing_ && !closed_;
}

bool MemoryStream::closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

std::size_t MemoryStream::blocks_delivered() const {
  std::lock_guard lock(mutex_);
  return delivered_;
}

void MemoryStream::play() {
  std::lock_guard lock(mutex_);
  // A second play does nothing. Assigning over a thread that is still joinable would end the
  // program.
  if (playing_ || closing_) return;
  playing_ = true;
  thread_ = std::thread([this] { run(); });
}

// Marks the stream as closing, joins the thread, then releases the callbacks. It must not be
// called from one of the stream's callbacks, as the thread would then join itself.
void MemoryStream::close() {
  std::thread thread;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    closing_ = true;
    thread = std::move(thread_);
  }
  changed_.notify_all();
  // Joined without the mutex, which run needs in order to see closing_; holding it here would
  // deadlock.
  if (thread.joinable()) thread.join();
  // Declared outside the locked block, so whatever the callbacks captured is destroyed after the
  // mutex is released.
  InputDataCallback on_data;
  StreamErrorCallback on_error;
  {
    std::lock_guard lock(mutex_);
    on_data.swap(on_data_);
    on_error.swap(on_error_);
    actions_.clear();
    closed_ = true;
  }
}

// Takes one action per turn. Queued actions go before the feed's block, and closing goes before
// both, so actions still queued at that point never run.
void MemoryStream::run() {
  auto next_feed = std::chrono::steady_clock::now() + (feed_ ? feed_->interval : std::chrono::milliseconds(0));
  for (;;) {
    Action action;
    {
      std::unique_lock lock(mutex_);
      auto ready = [&] { return closing_ || !actions_.empty(); };
      if (feed_) {
        changed_.wait_until(lock, next_feed, ready);
      } else {
        changed_.wait(lock, ready);
      }
      if (closing_) return;
      if (!actions_.empty()) {
        action = std::move(actions_.front());
        actions_.pop_front();
      } else if (std::chrono::steady_clock::now() >= next_feed) {
        // Only a stream with a feed gets here, since the untimed wait ends just for closing or a
        // queued action.
        action = feed_->block;
        // Counts from the due time, not from now, so a late thread catches up: with a 10 ms
        // interval and a callback that lasts from 10 to 35 ms, the blocks due at 20 and 30 follow
        // at once.
        next_feed += feed_->interval;
      } else {
        continue;
      }
    }
    // The callbacks run without the lock, as a library's stream thread would call them.
    if (auto* block = std::get_if<std::vector<float>>(&action)) {
      if (on_data_) on_data_(*block);
      // Counted after the callback returns, so a test that reads 3 knows that three blocks are
      // fully handled. Blocks after a disconnect count too, though no callback receives them.
      std::lock_guard lock(mutex_);
      ++delivered_;
    } else if (auto* error = std::get_if<std::string>(&action)) {
      if (on_error_) on_error_(*error);
    } else {
      InputDataCallback on_data;
      StreamErrorCallback on_error;
      // Reading and swapping the callbacks without the lock works because close touches them only
      // after joining this thread.
      on_data.swap(on_data_);
      on_error.swap(on_error_);
    }
  }
}

MemoryDevice::MemoryDevice(MemoryAudioInput& input, std::optional<std::string> name, Result<InputConfig> config)
    : input_(input), name_(std::move(name)), config_(std::move(config)) {}

void MemoryDevice::set_name(std::optional<std::string> name) {
  std::lock_guard lock(input_.mutex_);
  name_ = std::move(name);
}

void MemoryDevice::set_config(Result<InputConfig> config) {
  std::lock_guard lock(input_.mutex_);
  config_ = std::move(config);
}

Result<std::string> MemoryDevice::name() const {
  std::lock_guard lock(input_.mutex_);
  if (!name_) return err("The device name cannot be read");
  return *name_;
}

Result<InputConfig> MemoryDevice::default_input_config() const {
  std::lock_guard lock(input_.mutex_);
  return config_;
}

// The device holds a plain reference to its input, so the input must outlive each device that is
// still used.
Result<std::unique_ptr<InputStream>> MemoryDevice::build_input_stream(const InputConfig& config,
                                                                      InputDataCallback on_data,
                                                                      StreamErrorCallback on_error) const {
  return input_.build(*this, config, std::move(on_data), std::move(on_error));
}

std::shared_ptr<MemoryDevice> MemoryAudioInput::add_device(std::optional<std::string> name, Result<InputConfig> config) {
  auto device = std::make_shared<MemoryDevice>(*this, std::move(name), std::move(config));
  std::lock_guard lock(mutex_);
  devices_.push_back(device);
  return device;
}

// Streams already open on the device keep running; only later builds, and those still held, see
// that it is gone.
void MemoryAudioInput::remove_device(const std::shared_ptr<MemoryDevice>& device) {
  std::lock_guard lock(mutex_);
  device->present_ = false;
  std::erase(devices_, device);
  if (default_ == device) default_.reset();
}

void MemoryAudioInput::set_default(std::shared_ptr<MemoryDevice> device) {
  std::lock_guard lock(mutex_);
  default_ = std::move(device);
}

// As with fail_builds and fail_plays, the error stays in force until it is replaced or cleared
// with nullopt.
void MemoryAudioInput::fail_enumeration(std::optional<std::string> error) {
  std::lock_guard lock(mutex_);
  enumeration_error_ = std::move(error);
}

void MemoryAudioInput::fail_builds(std::optional<std::string> error) {
  std::lock_guard lock(mutex_);
  build_error_ = std::move(error);
}

void MemoryAudioInput::fail_plays(std::optional<std::string> error) {
  std::lock_guard lock(mutex_);
  play_error_ = std::move(error);
}

void MemoryAudioInput::hold_builds() {
  std::lock_guard lock(mutex_);
  builds_held_ = true;
}

void MemoryAudioInput::release_builds() {
  {
    std::lock_guard lock(mutex_);
    builds_held_ = false;
  }
  // Held builds and wait_for_waiting_builds sleep on the same condition, so all are woken and each
  // checks its own predicate.
  changed_.notify_all();
}

bool MemoryAudioInput::wait_for_waiting_builds(std::size_t count, std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return builds_waiting_ >= count; });
}

void MemoryAudioInput::set_feed(std::optional<Feed> feed) {
  std::lock_guard lock(mutex_);
  feed_ = std::move(feed);
}

std::size_t MemoryAudioInput::streams_built() const {
  std::lock_guard lock(mutex_);
  return streams_.size();
}

std::size_t MemoryAudioInput::open_streams() const {
  std::lock_guard lock(mutex_);
  // Takes each stream's mutex while holding the input's. Stream code must keep to that order and
  // never take the input's mutex under its own.
  return std::count_if(streams_.begin(), streams_.end(), [](const auto& stream) { return !stream->closed(); });
}

std::shared_ptr<MemoryStream> MemoryAudioInput::latest_stream() const {
  std::lock_guard lock(mutex_);
  return streams_.empty() ? nullptr : streams_.back();
}

bool MemoryAudioInput::wait_for_playing_stream(std::chrono::milliseconds limit) const {
  // Fetches the latest stream again on every poll, so a stream built during the wait is noticed,
  // and the mutex is free between polls.
  return eventually(
      [&] {
        auto stream = latest_stream();
        return stream && stream->playing();
      },
      limit);
}

std::optional<DeviceHandle> MemoryAudioInput::default_input_device() {
  std::lock_guard lock(mutex_);
  if (!default_) return std::nullopt;
  return default_;
}

Result<std::vector<DeviceHandle>> MemoryAudioInput::input_devices() {
  std::lock_guard lock(mutex_);
  if (enumeration_error_) return err(*enumeration_error_);
  return std::vector<DeviceHandle>(devices_.begin(), devices_.end());
}

// Runs on the caller's thread and blocks there while builds are held. The wait gives up the mutex,
// so tests can change devices and errors meanwhile.
Result<std::unique_ptr<InputStream>> MemoryAudioInput::build(const MemoryDevice& device, const InputConfig& config,
                                                             InputDataCallback on_data, StreamErrorCallback on_error) {
  std::unique_lock lock(mutex_);
  // Without a hold, the count goes up and down again under one lock, so wait_for_waiting_builds
  // sees only builds that are really held.
  ++builds_waiting_;
  changed_.notify_all();
  changed_.wait(lock, [&] { return !builds_held_; });
  --builds_waiting_;
  // Checked after the wait, so a device removed while the build was held makes it fail.
  if (!device.present_) return err("The device is no longer available");
  if (build_error_) return err(*build_error_);
  auto stream = std::make_shared<MemoryStream>(config, std::move(on_data), std::move(on_error), feed_);
  streams_.push_back(stream);
  return std::unique_ptr<InputStream>(std::make_unique<MemoryStreamHandle>(stream, play_error_));
}

}  // namespace quillo::audio::testing
