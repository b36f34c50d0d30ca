// The audio input library as the audio code sees it: input devices with names, the default
// device and its default configuration, and 32-bit float input streams whose callbacks run on
// the library's own thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/result.h"

namespace quillo::audio {

// What a recording needs of a device's input configuration.
struct InputConfig {
  std::uint16_t channels = 0;
  std::uint32_t sample_rate = 0;
  friend bool operator==(const InputConfig&, const InputConfig&) = default;
};

// One block of interleaved samples, channel after channel within a frame.
using InputDataCallback = std::function<void(std::span<const float> block)>;
// The library's display text of a failure of a running stream.
using StreamErrorCallback = std::function<void(const std::string& error)>;

class InputStream {
 public:
  // Destroying the stream closes it, and returns only once the library has stopped calling
  // its callbacks (and has released them).
  virtual ~InputStream() = default;
  virtual Status play() = 0;
};

class InputDevice {
 public:
  virtual ~InputDevice() = default;
  virtual Result<std::string> name() const = 0;
  virtual Result<InputConfig> default_input_config() const = 0;
  // A stream at the config's channel count and rate with the library's default buffer size;
  // not yet playing.
  virtual Result<std::unique_ptr<InputStream>> build_input_stream(const InputConfig& config,
                                                                  InputDataCallback on_data,
                                                                  StreamErrorCallback on_error) const = 0;
};

using DeviceHandle = std::shared_ptr<const InputDevice>;

class AudioInput {
 public:
  virtual ~AudioInput() = default;
  virtual std::optional<DeviceHandle> default_input_device() = 0;
  // Every input device, in the library's stable enumeration order.
  virtual Result<std::vector<DeviceHandle>> input_devices() = 0;
};

// The system's audio input: PortAudio on Linux (through ALSA, and so through the sound
// server), WASAPI on Windows. Made on first use, kept for the life of the process.
std::shared_ptr<AudioInput> system_audio_input();

}  // namespace quillo::audio
