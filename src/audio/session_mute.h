// One audio session that a mute of other applications' audio has seen, and the audio part of
// the application state: the sessions the last mute changed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/guarded.h"

namespace quillo::audio {

struct SavedSessionMute {
  std::uint32_t process_id = 0;
  bool was_muted = false;
  // The session's own identity on the playback device, so a restore puts back this session's
  // state and not that of another session of the same process.
  std::string session_id;
  friend bool operator==(const SavedSessionMute&, const SavedSessionMute&) = default;
};

struct OtherAudioState {
  Guarded<std::vector<SavedSessionMute>> muted_audio_sessions;
};

inline constexpr const char* kAudioMuteUnavailable = "Audio mute state is unavailable";

}  // namespace quillo::audio
