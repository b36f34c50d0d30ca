/*
 * Runs every recording command on one detached thread that owns the input stream. init_audio_state
 * looks up the default device, creates the command channel and moves its receiving end into the
 * thread, while the sending end stays in AudioState. The Worker takes a command, picks the handler
 * for its variant type and answers through the sender carried inside it. A start opens a stream,
 * raises is_capturing, plays, then blocks until the first audio block, a cancel, a stream error or
 * the deadline. Stream callbacks share flags, the sample buffer and a one-slot first-audio channel
 * with the worker.
 */
#include "audio/worker.h"

#include <algorithm>
#include <chrono>
#include <iostream>
#include <thread>

#include "audio/devices.h"
#include "audio/events.h"
#include "framework/framework.h"

namespace quillo::audio {

using namespace std::chrono_literals;

namespace {

// The longest wait for a command while a stream is open, and so roughly how late an idle worker
// notices a stream error.
constexpr auto kCapturingCommandSlice = 50ms;
constexpr auto kFirstAudioSlice = 10ms;

Flag fresh_flag() { return std::make_shared<std::atomic<bool>>(false); }

class Worker {
 public:
  explicit Worker(WorkerContext context) : c_(std::move(context)) {}

  void run() {
    for (;;) {
      std::optional<AudioCommand> command;
      // With no stream there is no failure flag to poll, so the wait is unbounded; an empty result
      // means the channel has closed.
      if (!stream_) {
        command = c_.commands.receive();
        if (!command) break;
      } else {
        // stop() empties stream_, so one failure emits one error event and the next pass goes back
        // to the unbounded wait. Samples captured before the failure stay in the buffer.
        if (stream_failed_->load()) {
          stop();
          (void)c_.app->emit(kRecordingErrorEvent, OrderedJson());
        }
        auto receipt = c_.commands.receive_for(kCapturingCommandSlice);
        if (receipt.status == Received::TimedOut) continue;
        if (receipt.status == Received::Closed) break;
        command = std::move(receipt.value);
      }
      handle(std::move(*command));
    }
    // The channel can close in the middle of a recording, so the stream is closed before the
    // thread ends.
    stop();
  }

 private:
  void handle(AudioCommand command) {
    std::visit([&](auto& kind) { handle(kind, command.reply); }, command.kind);
  }

  static void reply(ReplySender& to, Reply outcome) {
    (void)to.send(std::move(outcome));
    to.close();
  }

  void handle(PrepareCommand&, ReplySender& to) {
    // An open stream already shows that the device works, so no second one is opened beside it.
    if (stream_) return reply(to, {});
    auto [first_audio_tx, first_audio_rx] = make_channel<FirstAudio>(1);
    first_audio_rx.close();
    // The probe gets flags of its own, so it can disturb neither is_capturing nor stream_failed_.
    // It is never played: success means that the device accepted the configuration.
    auto probe = build_input_stream(*c_.device, c_.config, fresh_flag(), c_.samples, c_.app, std::move(first_audio_tx),
                                    fresh_flag(), c_.clock);
    if (!probe) return reply(to, std::move(probe).take_error());
    probe.value().reset();
    reply(to, {});
  }

  void handle(StartCommand& start_command, ReplySender& to) {
    Reply outcome = start(start_command);
    // Cleanup comes before the reply, so a requester that learns of the failure finds capture
    // stopped and the buffer cleared.
    if (!outcome) {
      stop();
      clear_samples();
    }
    bool delivered = to.send(std::move(outcome)).ok();
    to.close();
    // Nobody will stop a recording whose start was not received, or was cancelled meanwhile.
    if (!delivered || start_command.cancel.is_set()) {
      stop();
      clear_samples();
    }
  }

  // Returns at the first failing step without undoing the earlier ones; the StartCommand handler
  // does the cleanup for every error.
  Reply start(const StartCommand& command) {
    stop();
    // The error callback keeps its own reference to its flag, so a new flag per start stops an
    // earlier stream's error from counting against this one.
    stream_failed_ = fresh_flag();
    // The command may have waited in the queue, so a cancelled or expired start ends before the
    // device is opened. Reaching the deadline exactly counts as expired.
    if (command.cancel.is_set() || c_.clock->now() >= command.deadline) return err(kStartCancelledOrExpired);

    auto config = c_.device->default_input_config();
    if (!config) return std::move(config).take_error();
    c_.config = *config;
    (void)c_.stream_config->write(c_.config);
    clear_samples();

    auto [first_audio_tx, first_audio_rx] = make_channel<FirstAudio>(1);
    auto stream = build_input_stream(*c_.device, c_.config, c_.is_capturing, c_.samples, c_.app,
                                     std::move(first_audio_tx), stream_failed_, c_.clock);
    if (!stream) return std::move(stream).take_error();
    stream_ = std::move(stream).value();

    // Opening a device can take a while, so both conditions are checked again before any audio is
    // played.
    if (command.cancel.is_set()) return err(kRecordingCancelled);
    if (c_.clock->now() >= command.deadline) return err(kStartupTimedOut);
    // Raised before play() so that the flag is already true when the first block arrives.
    c_.is_capturing->store(true);
    if (Status played = stream_->play(); !played) return played;
    return wait_for_first_audio(first_audio_rx, command.cancel, *stream_failed_, command.deadline, *c_.clock);
  }

  // Keeps the recorded samples, unlike a cancel. The reply follows stop(), so no callback is still
  // adding audio when the requester reads them; the zero level resets the meter.
  void handle(StopCommand&, ReplySender& to) {
    stop();
    (void)c_.app->emit(kLevelEvent, level_payload(0.0f));
    reply(to, {});
  }

  void handle(CancelCommand&, ReplySender& to) {
    stop();
    // Cleared after stop(), since a callback still running could otherwise append to the emptied
    // buffer.
    clear_samples();
    (void)c_.app->emit(kLevelEvent, level_payload(0.0f));
    reply(to, {});
  }

  void handle(SetInputDeviceCommand& command, ReplySender& to) {
    if (c_.is_capturing->load()) return reply(to, err(kStopBeforeChangingDevice));
    // The lookup comes before any change, so an unknown device leaves the current one and its
    // configuration in place.
    auto found = find_input_device(*c_.input, command.name);
    if (!found) return reply(to, std::move(found).take_error());
    stop();
    c_.device = found->device;
    c_.config = found->config;
    (void)c_.stream_config->write(c_.config);
    (void)c_.device_name->write(command.name);
    (void)c_.app->emit(kDeviceChangedEvent, device_changed_payload(command.name));
    reply(to, {});
  }

  void stop() { stop_stream(stream_, *c_.is_capturing); }

  // A broken samples lock leaves the buffer as it is: nothing else can be done with it.
  void clear_samples() {
    (void)c_.samples->with([](std::vector<float>& samples) { samples.clear(); });
  }

  WorkerContext c_;
  // Non-null exactly while a stream is open; run() relies on this to choose between waiting and
  // polling.
  StreamSlot stream_;
  Flag stream_failed_ = fresh_flag();
};

}  // namespace

void run_audio_worker(WorkerContext context) { Worker(std::move(context)).run(); }

void stop_stream(StreamSlot& slot, std::atomic<bool>& is_capturing) {
  // Lowered first, so a callback that runs while the stream is closing already reads false.
  is_capturing.store(false);
  slot.reset();
}

Result<std::unique_ptr<InputStream>> build_input_stream(const InputDevice& device, const InputConfig& config,
                                                        Flag is_capturing, SharedSamples samples,
                                                        std::shared_ptr<framework::App> app,
                                                        Sender<FirstAudio> first_audio_tx, Flag stream_failed,
                                                        std::shared_ptr<const Clock> clock) {
  auto state = std::make_shared<CaptureCallbackState>();
  state->app = std::move(app);
  state->first_audio_tx = std::move(first_audio_tx);
  state->last_level_emit = clock->now();
  state->is_capturing = std::move(is_capturing);
  state->samples = std::move(samples);
  state->clock = std::move(clock);
  // Both lambdas hold shared pointers, so the state and the flag live as long as the callbacks,
  // even after the worker has moved on to another flag.
  return device.build_input_stream(
      config, [state](std::span<const float> block) { on_input_data(*state, block); },
      [stream_failed](const std::string& error) { on_stream_error(*stream_failed, error); });
}

Status wait_for_first_audio(Receiver<FirstAudio>& first_audio, const StartCancelToken& cancel,
                            const std::atomic<bool>& stream_failed, Clock::time_point deadline, const Clock& clock) {
  for (;;) {
    if (cancel.is_set()) return err(kRecordingCancelled);
    if (stream_failed.load()) return err(kStoppedResponding);
    auto now = clock.now();
    if (now >= deadline) return err(kStartupTimedOut);
    // With 4 ms left the wait is 4 ms, with 200 ms left it is 10 ms; the check above keeps the
    // difference positive.
    auto slice = std::min<Clock::time_point::duration>(deadline - now, kFirstAudioSlice);
    switch (first_audio.receive_for(slice).status) {
      case Received::Value:
        return {};
      case Received::TimedOut:
        continue;
      // The sender lives in the callback state, so a closed channel means that no first block can
      // come any more.
      case Received::Closed:
        return err(kDisconnectedBeforeStart);
    }
  }
}

void on_stream_error(std::atomic<bool>& stream_failed, const std::string& error) {
  std::cerr << "Audio stream error: " << error << std::endl;
  stream_failed.store(true);
}

// Returns null, with no thread started, when the default device, its name or its configuration
// cannot be had.
std::shared_ptr<AudioState> init_audio_state(std::shared_ptr<framework::App> app, std::shared_ptr<AudioInput> input,
                                             AudioOptions options) {
  auto device = input->default_input_device();
  if (!device) return nullptr;
  auto name = (*device)->name();
  if (!name) return nullptr;
  auto config = (*device)->default_input_config();
  if (!config) return nullptr;

  auto state = std::make_shared<AudioState>();
  state->stream_config = std::make_shared<Guarded<InputConfig>>(*config);
  state->device_name = std::make_shared<Guarded<std::string>>(*name);
  state->input = input;
  state->clock = options.clock;
  state->timings = options.timings;
  auto [command_tx, command_rx] = make_channel<AudioCommand>();
  (void)state->command_tx.write(std::move(command_tx));

  // The samples, configuration and name cells are the very objects held by the state, so what the
  // worker writes there is visible to the state's users.
  WorkerContext context{std::move(app),     std::move(command_rx),  std::move(input),
                        *device,            *config,                fresh_flag(),
                        state->samples,     state->stream_config,   state->device_name,
                        options.clock};
  // A thread the system refuses to create throws out of here and ends the program.
  std::thread(run_audio_worker, std::move(context)).detach();
  return state;
}

}  // namespace quillo::audio
