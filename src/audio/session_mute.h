// One audio session that a mute of other applications' audio has seen.
#pragma once

#include <cstdint>

namespace quillo::audio {

struct SavedSessionMute {
  std::uint32_t process_id = 0;
  bool was_muted = false;
};

}  // namespace quillo::audio
