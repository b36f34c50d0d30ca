// The events the audio code emits to every window, and their payloads.
#pragma once

#include <charconv>
#include <cstdlib>
#include <string>

#include "core/json.h"

namespace quillo::audio {

inline constexpr const char* kLevelEvent = "overlay:level";
inline constexpr const char* kRecordingErrorEvent = "audio:recording-error";
inline constexpr const char* kDeviceChangedEvent = "audio:device-changed";

// A 32-bit float as a JSON number written with its own shortest digits (0.6, not the
// 0.6000000238418579 of its widening to double). The value must be finite.
inline double json_f32(float value) {
  char digits[32];
  auto written = std::to_chars(digits, digits + sizeof digits - 1, value);
  *written.ptr = '\0';
  return std::strtod(digits, nullptr);
}

inline OrderedJson level_payload(float level) { return OrderedJson{{"level", json_f32(level)}}; }

inline OrderedJson device_changed_payload(const std::string& name) { return OrderedJson{{"name", name}}; }

}  // namespace quillo::audio
