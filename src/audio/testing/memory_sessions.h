// In-memory audio sessions for tests, shaped like the Windows session manager: a device with
// sessions visited by index, each with a process id, an identity and a mute state, and any of
// the calls made to fail with a text of the test's choosing.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "audio/audio_sessions.h"

namespace quillo::audio::testing {

class MemoryAudioSessions final : public AudioSessionManager {
 public:
  // The call that fails: opening the device's sessions, reading their count, getting the
  // session at an index, or one of a session's own calls.
  enum class Call { Open, Count, GetSession, ProcessId, SessionId, ReadMute, SetMute };

  void add_session(std::uint32_t process_id, std::string session_id, bool muted = false);
  void remove_session(const std::string& session_id);
  // As the user would, outside the program.
  void set_muted(const std::string& session_id, bool muted);
  bool muted(const std::string& session_id) const;

  // `which` is the session's identity (or its index for GetSession); empty for Open and Count.
  void fail(Call call, std::string which, std::string error);
  void clear_failures();

  // Every mute change a walk made: the session's identity and the new state.
  std::vector<std::pair<std::string, bool>> mute_changes() const;
  std::size_t walks_opened() const;

  Result<std::unique_ptr<AudioSessionList>> open_sessions() override;

 private:
  friend class MemorySessionList;
  friend class MemorySession;
  struct Session {
    std::uint32_t process_id;
    std::string session_id;
    bool muted;
  };
  std::optional<std::string> failure(Call call, const std::string& which) const;
  Session* find(const std::string& session_id);

  mutable std::mutex mutex_;
  std::vector<Session> sessions_;
  std::map<std::pair<Call, std::string>, std::string> failures_;
  std::vector<std::pair<std::string, bool>> changes_;
  std::size_t walks_ = 0;
};

}  // namespace quillo::audio::testing
