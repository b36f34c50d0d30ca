/*
 * Turns each captured block into stored samples, a one-time first-audio signal and a level event,
 * in that order. A block that is not stored goes no further, so neither signal nor meter reports
 * audio the recording lacks.
 */
#include "audio/level_meter.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "audio/events.h"
#include "framework/framework.h"

namespace quillo::audio {

float block_level(std::span<const float> block) {
  float peak = 0.0f;
  float sum = 0.0f;
  for (float x : block) {
    float magnitude = std::fabs(x);
    if (magnitude > peak) peak = magnitude;  // false for NaN
    sum += x * x;
  }
  // An empty block would give 0/0 here. Example: samples 0.05 and -0.05 have peak 0.05 and rms
  // 0.05, so the level is 0.2 + 0.4 = 0.6.
  float rms = std::sqrt(sum / static_cast<float>(block.size()));
  float level = 4.0f * peak + 8.0f * rms;
  if (std::isnan(level)) return level;
  return std::min(std::max(level, 0.0f), 1.0f);
}

void on_input_data(CaptureCallbackState& state, std::span<const float> block) {
  if (block.empty() || !state.is_capturing->load()) return;
  bool stored = state.samples
                    ->with([&](std::vector<float>& samples) {
                      // The flag may have been cleared while this thread waited for the samples.
                      if (!state.is_capturing->load()) return false;
                      samples.insert(samples.end(), block.begin(), block.end());
                      return true;
                    })
                    .value_or(false);
  if (!stored) return;

  if (state.first_audio_tx) {
    (void)state.first_audio_tx->send(FirstAudio{});
    state.first_audio_tx.reset();
  }

  float level = block_level(block);
  if (!std::isnan(level)) state.pending_level = std::max(state.pending_level, level);

  auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(state.clock->now() - state.last_level_emit);
  // Whole milliseconds are compared, so 15.9 counts as 15 and waits.
  if (elapsed.count() > 15) {
    (void)state.app->emit(kLevelEvent, level_payload(state.pending_level));
    state.pending_level = 0.0f;
    state.last_level_emit = state.clock->now();
  }
}

}  // namespace quillo::audio
