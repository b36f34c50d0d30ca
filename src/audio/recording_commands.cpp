/*
 * Turns each recording command into a message for the audio worker and blocks for its answer
 * through send_audio_command, which gives every message its own one-slot reply channel. Start and
 * cancel share the token slot in the state and set the token found there before queuing, so a
 * start in progress can notice it ahead of the queue. Stop reads the shared samples only after the
 * worker has answered success.
 */
#include "audio/recording_commands.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace quillo::audio {

Status send_audio_command(AudioState& state, AudioCommandKind command) {
  auto [reply_tx, reply_rx] = make_channel<Reply>(1);
  Clock::time_point sent_at;
  auto sent = state.command_tx.with([&](Sender<AudioCommand>& commands) {
    Status queued = commands.send(AudioCommand{std::move(command), std::move(reply_tx)});
    // Taken after the send, so time spent getting at the sender does not shorten the wait for the
    // reply.
    sent_at = state.clock->now();
    return queued;
  });
  if (!sent) return err(kAudioStateUnavailable);
  if (!*sent) return std::move(*sent);

  // Time already gone since the send is subtracted. With a limit of 5 seconds and 6 gone the rest
  // is -1, which the next line raises to zero.
  auto remaining = sent_at + state.timings.reply_timeout - state.clock->now();
  auto receipt = reply_rx.receive_for(std::max<Clock::duration>(remaining, Clock::duration::zero()), true);
  switch (receipt.status) {
    case Received::Value:
      return std::move(*receipt.value);
    case Received::TimedOut:
      return err(kTimedOutOnChannel);
    case Received::Closed:
      break;
  }
  return err(kChannelEmptyAndClosed);
}

Status prepare_native_audio(AudioState& state) { return send_audio_command(state, PrepareCommand{}); }

Status start_native_recording(AudioState& state) {
  StartCancelToken token;
  // Setting the old token and storing the new one happen in one guarded step, so two starts at
  // once cannot leave an earlier token unset.
  bool swapped = state.active_start.with([&](std::optional<StartCancelToken>& newest) {
    if (newest) newest->set();
    newest = token;
  });
  if (!swapped) return err(kAudioStateUnavailable);
  auto deadline = state.clock->now() + state.timings.startup_deadline;

  // Whatever way this call ends without success, the worker must give the start up.
  struct SetUnlessStarted {
    StartCancelToken token;
    bool started = false;
    ~SetUnlessStarted() {
      if (!started) token.set();
    }
  } guard{token};
  Status outcome = send_audio_command(state, StartCommand{token, deadline});
  guard.started = outcome.ok();
  return outcome;
}

Result<RecordingResult> stop_native_recording(AudioState& state) {
  if (Status stopped = send_audio_command(state, StopCommand{}); !stopped) return std::move(stopped).take_error();
  std::vector<float> samples;
  // The swap empties the shared buffer without copying it, and the encoding below runs after the
  // guard is released.
  if (!state.samples->with([&](std::vector<float>& recorded) { samples.swap(recorded); })) return err(kAudioStateUnavailable);
  auto config = state.stream_config->read();
  if (!config) return err(kAudioStateUnavailable);
  return encode_recording(samples, config->sample_rate, config->channels);
}

Status cancel_native_recording(AudioState& state) {
  bool marked = state.active_start.with([](std::optional<StartCancelToken>& newest) {
    if (newest) newest->set();
  });
  if (!marked) return err(kAudioStateUnavailable);
  return send_audio_command(state, CancelCommand{});
}

Status set_input_device(AudioState& state, std::string name) {
  return send_audio_command(state, SetInputDeviceCommand{std::move(name)});
}

}  // namespace quillo::audio
