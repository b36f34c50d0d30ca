// The data callback of every input stream the worker opens: stores the block while a
// recording runs, signals the first block to the waiting start, and reports a loudness level
// for the overlay's meter at most about every 16 ms.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <span>

#include "audio/audio_state.h"
#include "audio/channels.h"
#include "audio/clock.h"

namespace quillo::framework {
class App;
}

namespace quillo::audio {

struct FirstAudio {};

// Owned by the stream's data callback; released when the stream closes, which closes the
// first-audio channel if nothing was sent on it.
struct CaptureCallbackState {
  std::shared_ptr<framework::App> app;
  std::optional<Sender<FirstAudio>> first_audio_tx;
  Clock::time_point last_level_emit;
  std::shared_ptr<std::atomic<bool>> is_capturing;
  SharedSamples samples;
  float pending_level = 0.0f;
  std::shared_ptr<const Clock> clock;
};

// 4 × peak + 8 × rms over all values of the block, limited to 0..1; NaN when the block holds
// one (its peak ignores it, its rms does not).
float block_level(std::span<const float> block);

void on_input_data(CaptureCallbackState& state, std::span<const float> block);

}  // namespace quillo::audio
