// The audio worker thread: the one place that opens, plays and closes input streams. It takes
// the commands one at a time, in the order they were sent, and replies exactly once to each.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "audio/audio_state.h"
#include "audio/level_meter.h"

namespace quillo::framework {
class App;
}

namespace quillo::audio {

inline constexpr const char* kStartCancelledOrExpired = "Recording cancelled or startup expired";
inline constexpr const char* kRecordingCancelled = "Recording cancelled";
inline constexpr const char* kStartupTimedOut = "Microphone startup timed out. Check the device and try again.";
inline constexpr const char* kStoppedResponding = "Microphone stopped responding. Check the device and try again.";
inline constexpr const char* kDisconnectedBeforeStart = "Microphone disconnected before recording started.";
inline constexpr const char* kStopBeforeChangingDevice = "Stop recording before changing microphones.";

using Flag = std::shared_ptr<std::atomic<bool>>;
using StreamSlot = std::unique_ptr<InputStream>;

// What the worker thread is started with.
struct WorkerContext {
  std::shared_ptr<framework::App> app;
  Receiver<AudioCommand> commands;
  std::shared_ptr<AudioInput> input;
  DeviceHandle device;
  InputConfig config;
  Flag is_capturing;
  SharedSamples samples;
  SharedConfig stream_config;
  SharedName device_name;
  std::shared_ptr<const Clock> clock;
};

// The thread's body; returns once every sending end of the command channel is gone.
void run_audio_worker(WorkerContext context);

// Clears is_capturing, then closes the stream in the slot, if any; when it returns the
// stream's callbacks have stopped.
void stop_stream(StreamSlot& slot, std::atomic<bool>& is_capturing);

Result<std::unique_ptr<InputStream>> build_input_stream(const InputDevice& device, const InputConfig& config,
                                                        Flag is_capturing, SharedSamples samples,
                                                        std::shared_ptr<framework::App> app,
                                                        Sender<FirstAudio> first_audio_tx, Flag stream_failed,
                                                        std::shared_ptr<const Clock> clock);

// Checks, on every pass of at most 10 ms: the token, a stream error, the deadline, then the
// first-audio channel.
Status wait_for_first_audio(Receiver<FirstAudio>& first_audio, const StartCancelToken& cancel,
                            const std::atomic<bool>& stream_failed, Clock::time_point deadline, const Clock& clock);

// The stream's error callback (library thread): one line on standard error, then the flag.
void on_stream_error(std::atomic<bool>& stream_failed, const std::string& error);

}  // namespace quillo::audio
