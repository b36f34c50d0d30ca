// The one form in which audio leaves the native side: a recording mixed to mono, resampled
// to 16 kHz, written as a 16-bit PCM WAV file and encoded in Base64.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/result.h"

namespace quillo::audio {

inline constexpr std::uint32_t kTargetSampleRate = 16000;
inline constexpr const char* kRecordingEmpty = "Recording is empty. Speak for a moment and try again.";

struct RecordingResult {
  std::string base64_audio;
  std::string mime_type = "audio/wav";
  std::uint64_t byte_size = 0;
  float peak_level = 0.0f;
  double duration_seconds = 0.0;
};

void to_json(OrderedJson& json, const RecordingResult& result);

// Interleaved samples at `sample_rate` with `channels` channels (0 counts as 1) to the result.
Result<RecordingResult> encode_recording(std::span<const float> samples, std::uint32_t sample_rate,
                                         std::uint16_t channels);

}  // namespace quillo::audio
