// The audio controller: what the recording commands share with the audio worker thread.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "audio/audio_input.h"
#include "audio/channels.h"
#include "audio/clock.h"
#include "core/guarded.h"
#include "core/result.h"

namespace quillo::framework {
class App;
}

namespace quillo::audio {

// The one consistent answer when a lock of the controller was left broken by a failed holder
// (only an allocation failure while appending samples could do that).
inline constexpr const char* kAudioStateUnavailable = "Audio state is unavailable";

// Set by a newer start, by a cancel, or by the start itself when it fails; never cleared.
// Copies share the one flag.
class StartCancelToken {
 public:
  StartCancelToken() : flag_(std::make_shared<std::atomic<bool>>(false)) {}
  void set() const { flag_->store(true); }
  bool is_set() const { return flag_->load(); }

 private:
  std::shared_ptr<std::atomic<bool>> flag_;
};

using Reply = Status;
using ReplySender = Sender<Reply>;

struct PrepareCommand {};
struct StartCommand {
  StartCancelToken cancel;
  Clock::time_point deadline;
};
struct StopCommand {};
struct CancelCommand {};
struct SetInputDeviceCommand {
  std::string name;
};
using AudioCommandKind = std::variant<PrepareCommand, StartCommand, StopCommand, CancelCommand, SetInputDeviceCommand>;

// One message to the worker; it sends exactly one reply, then drops `reply`.
struct AudioCommand {
  AudioCommandKind kind;
  ReplySender reply;
};

using SharedSamples = std::shared_ptr<Guarded<std::vector<float>>>;
using SharedConfig = std::shared_ptr<Guarded<InputConfig>>;
using SharedName = std::shared_ptr<Guarded<std::string>>;

struct AudioTimings {
  std::chrono::milliseconds reply_timeout{3000};     // counted from the send of a command
  std::chrono::milliseconds startup_deadline{2000};  // from a start command to its first audio
};

struct AudioOptions {
  std::shared_ptr<const Clock> clock = steady_clock();
  AudioTimings timings;
};

struct AudioState {
  Guarded<Sender<AudioCommand>> command_tx;
  Guarded<std::optional<StartCancelToken>> active_start;
  SharedSamples samples = std::make_shared<Guarded<std::vector<float>>>();
  SharedConfig stream_config;
  SharedName device_name;

  // Beside the shared fields: the library (listing devices reads it directly), the clock and
  // the time limits the commands use.
  std::shared_ptr<AudioInput> input;
  std::shared_ptr<const Clock> clock;
  AudioTimings timings;
};

// Looks up the default input device, its name and its default configuration and, when all
// three are there, starts the audio worker thread and gives the controller; otherwise none,
// with nothing started. The caller reports none ("Failed to initialize audio state").
std::shared_ptr<AudioState> init_audio_state(std::shared_ptr<framework::App> app,
                                             std::shared_ptr<AudioInput> input = system_audio_input(),
                                             AudioOptions options = {});

}  // namespace quillo::audio
