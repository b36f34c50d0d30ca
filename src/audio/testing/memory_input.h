// In-memory audio input for tests: devices whose names and configurations are set by hand,
// failures on demand, builds that block until released, and streams with a callback thread of
// their own that deliver blocks, errors and disconnections when told (or blocks on a timer).
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "audio/audio_input.h"

namespace quillo::audio::testing {

class MemoryAudioInput;

// What a playing stream delivers by itself: `block` every `interval`.
struct Feed {
  std::vector<float> block;
  std::chrono::milliseconds interval{10};
};

class MemoryStream {
 public:
  MemoryStream(InputConfig config, InputDataCallback on_data, StreamErrorCallback on_error, std::optional<Feed> feed);
  ~MemoryStream();

  // Each runs on the stream's callback thread once the stream plays, in the order given.
  void deliver(std::vector<float> block);
  void fail(std::string error);
  // Releases the callbacks without closing, as a device that vanished would.
  void disconnect();

  const InputConfig& config() const { return config_; }
  bool playing() const;
  bool closed() const;
  std::size_t blocks_delivered() const;

  void play();
  // Stops the callback thread and releases the callbacks; returns once both are done.
  void close();

 private:
  struct Disconnect {};
  using Action = std::variant<std::vector<float>, std::string, Disconnect>;
  void run();
  void push(Action action);

  InputConfig config_;
  std::optional<Feed> feed_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Action> actions_;
  InputDataCallback on_data_;
  StreamErrorCallback on_error_;
  bool playing_ = false;
  bool closing_ = false;
  bool closed_ = false;
  std::size_t delivered_ = 0;
  std::thread thread_;
};

class MemoryDevice final : public InputDevice {
 public:
  MemoryDevice(MemoryAudioInput& input, std::optional<std::string> name, Result<InputConfig> config);

  // None: the name cannot be read.
  void set_name(std::optional<std::string> name);
  void set_config(Result<InputConfig> config);

  Result<std::string> name() const override;
  Result<InputConfig> default_input_config() const override;
  Result<std::unique_ptr<InputStream>> build_input_stream(const InputConfig& config, InputDataCallback on_data,
                                                          StreamErrorCallback on_error) const override;

 private:
  friend class MemoryAudioInput;
  MemoryAudioInput& input_;
  std::optional<std::string> name_;
  Result<InputConfig> config_;
  bool present_ = true;
};

class MemoryAudioInput final : public AudioInput {
 public:
  std::shared_ptr<MemoryDevice> add_device(std::optional<std::string> name,
                                           Result<InputConfig> config = InputConfig{1, 16000});
  // Unplugs the device: it leaves the enumeration (and the default slot), and new streams on
  // it fail.
  void remove_device(const std::shared_ptr<MemoryDevice>& device);
  void set_default(std::shared_ptr<MemoryDevice> device);
  void fail_enumeration(std::optional<std::string> error);

  void fail_builds(std::optional<std::string> error);
  void fail_plays(std::optional<std::string> error);
  // While held, a build waits (the worker is busy) until release_builds.
  void hold_builds();
  void release_builds();
  // Waits until `count` builds are waiting behind hold_builds (false after `limit`).
  bool wait_for_waiting_builds(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(5));
  // What streams built from now on deliver by themselves once playing.
  void set_feed(std::optional<Feed> feed);

  std::size_t streams_built() const;
  std::size_t open_streams() const;
  std::shared_ptr<MemoryStream> latest_stream() const;
  // Waits until a stream plays (false after `limit`).
  bool wait_for_playing_stream(std::chrono::milliseconds limit = std::chrono::seconds(5)) const;

  std::optional<DeviceHandle> default_input_device() override;
  Result<std::vector<DeviceHandle>> input_devices() override;

 private:
  friend class MemoryDevice;
  Result<std::unique_ptr<InputStream>> build(const MemoryDevice& device, const InputConfig& config,
                                             InputDataCallback on_data, StreamErrorCallback on_error);

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<std::shared_ptr<MemoryDevice>> devices_;
  std::shared_ptr<MemoryDevice> default_;
  std::optional<std::string> enumeration_error_;
  std::optional<std::string> build_error_;
  std::optional<std::string> play_error_;
  bool builds_held_ = false;
  std::size_t builds_waiting_ = 0;
  std::optional<Feed> feed_;
  std::vector<std::shared_ptr<MemoryStream>> streams_;
};

}  // namespace quillo::audio::testing
