// The playback streams of other applications, as one walk over the sessions of the default
// playback device sees them. Backends: the sound server (libpulse), and an in-memory one for
// tests shaped like the Windows session manager.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "core/result.h"

namespace quillo::audio {

class AudioSession {
 public:
  virtual ~AudioSession() = default;
  virtual Result<std::uint32_t> process_id() = 0;
  // Tells this session from every other one of the device, those of the same process too.
  virtual Result<std::string> session_id() = 0;
  virtual Result<bool> muted() = 0;
  virtual Status set_muted(bool muted) = 0;
};

// The sessions of one walk, visited by index.
class AudioSessionList {
 public:
  virtual ~AudioSessionList() = default;
  virtual Result<std::size_t> count() = 0;
  virtual Result<std::unique_ptr<AudioSession>> session(std::size_t index) = 0;
};

class AudioSessionManager {
 public:
  virtual ~AudioSessionManager() = default;
  // Reaches the default playback device and lists its sessions; what this takes (a
  // connection, COM on the calling thread) is released with the list.
  virtual Result<std::unique_ptr<AudioSessionList>> open_sessions() = 0;
};

// The sound server's playback streams (sink inputs of the default sink).
std::shared_ptr<AudioSessionManager> system_audio_sessions();

std::uint32_t current_process_id();

}  // namespace quillo::audio
