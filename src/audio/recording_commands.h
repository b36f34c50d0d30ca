// The recording commands. None touches the microphone: each sends one command to the audio
// worker and waits for its one reply. They block (at most the reply limit, plus the encoding
// for stop), so the command table runs them off the event loop.
#pragma once

#include <string>

#include "audio/audio_state.h"
#include "audio/wav_encoding.h"
#include "core/result.h"

namespace quillo::audio {

// Sends one command and waits for its reply until the send plus the reply limit: the worker's
// answer, or "sending on a closed channel", "timed out waiting on channel", "channel is empty
// and sending half is closed".
Status send_audio_command(AudioState& state, AudioCommandKind command);

Status prepare_native_audio(AudioState& state);
// Replaces (and sets) the token of an earlier start before queuing its own start; sets its
// own token whenever it does not answer success.
Status start_native_recording(AudioState& state);
// Has the worker close the stream, then takes the samples and encodes them.
Result<RecordingResult> stop_native_recording(AudioState& state);
// Sets the newest start's token before queuing the cancel.
Status cancel_native_recording(AudioState& state);
Status set_input_device(AudioState& state, std::string name);

}  // namespace quillo::audio
