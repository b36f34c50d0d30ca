/*
 * Keeps a table of audio sessions in memory and serves it through the session interfaces, so tests
 * can add, remove and mute sessions and make chosen calls fail. Opening takes a snapshot of the
 * session ids; the list hands out session objects that hold only an id and look the table up on
 * each call. All of them lock the owner's mutex and refer to the owner directly, so it must
 * outlive them.
 */
#include "audio/testing/memory_sessions.h"

#include <algorithm>

namespace quillo::audio::testing {

using Call = MemoryAudioSessions::Call;

// Apart from session_id, each call looks the id up anew, so a session removed after the listing
// reports kExpired, as one that ended would.
class MemorySession final : public AudioSession {
 public:
  MemorySession(MemoryAudioSessions& owner, std::string session_id) : owner_(owner), id_(std::move(session_id)) {}

  Result<std::uint32_t> process_id() override {
    std::lock_guard lock(owner_.mutex_);
    // A set failure is checked before the lookup, so it wins even when the session is gone.
    if (auto error = owner_.failure(Call::ProcessId, id_)) return err(*error);
    auto* session = owner_.find(id_);
    if (!session) return err(kExpired);
    return session->process_id;
  }
  Result<std::string> session_id() override {
    std::lock_guard lock(owner_.mutex_);
    if (auto error = owner_.failure(Call::SessionId, id_)) return err(*error);
    return id_;
  }
  Result<bool> muted() override {
    std::lock_guard lock(owner_.mutex_);
    if (auto error = owner_.failure(Call::ReadMute, id_)) return err(*error);
    auto* session = owner_.find(id_);
    if (!session) return err(kExpired);
    return session->muted;
  }
  Status set_muted(bool muted) override {
    std::lock_guard lock(owner_.mutex_);
    if (auto error = owner_.failure(Call::SetMute, id_)) return err(*error);
    auto* session = owner_.find(id_);
    if (!session) return err(kExpired);
    session->muted = muted;
    // Records each successful change made through the interface, in order and even if the value
    // stays the same. Changes made by the test's own set_muted are not recorded.
    owner_.changes_.emplace_back(id_, muted);
    return {};
  }

 private:
  static constexpr const char* kExpired = "The audio session has expired. (0x88890006)";
  MemoryAudioSessions& owner_;
  std::string id_;
};

// Like the system's session enumerator: a snapshot of the sessions when it was made.
class MemorySessionList final : public AudioSessionList {
 public:
  MemorySessionList(MemoryAudioSessions& owner, std::vector<std::string> ids) : owner_(owner), ids_(std::move(ids)) {}

  Result<std::size_t> count() override {
    std::lock_guard lock(owner_.mutex_);
    if (auto error = owner_.failure(Call::Count, "")) return err(*error);
    return ids_.size();
  }
  Result<std::unique_ptr<AudioSession>> session(std::size_t index) override {
    std::lock_guard lock(owner_.mutex_);
    if (auto error = owner_.failure(Call::GetSession, std::to_string(index))) return err(*error);
    if (index >= ids_.size()) return err("The parameter is incorrect. (0x80070057)");
    // The session may have left the table by now; the object is still made, and its later calls
    // report that.
    return std::unique_ptr<AudioSession>(std::make_unique<MemorySession>(owner_, ids_[index]));
  }

 private:
  MemoryAudioSessions& owner_;
  std::vector<std::string> ids_;
};

void MemoryAudioSessions::add_session(std::uint32_t process_id, std::string session_id, bool muted) {
  std::lock_guard lock(mutex_);
  sessions_.push_back({process_id, std::move(session_id), muted});
}

// Removes each session with this id, whereas find returns only the first.
void MemoryAudioSessions::remove_session(const std::string& session_id) {
  std::lock_guard lock(mutex_);
  std::erase_if(sessions_, [&](const Session& session) { return session.session_id == session_id; });
}

void MemoryAudioSessions::set_muted(const std::string& session_id, bool muted) {
  std::lock_guard lock(mutex_);
  if (auto* session = find(session_id)) session->muted = muted;
}

bool MemoryAudioSessions::muted(const std::string& session_id) const {
  std::lock_guard lock(mutex_);
  auto it = std::find_if(sessions_.begin(), sessions_.end(), [&](const Session& s) { return s.session_id == session_id; });
  // An unknown id reads as not muted.
  return it != sessions_.end() && it->muted;
}

void MemoryAudioSessions::fail(Call call, std::string which, std::string error) {
  std::lock_guard lock(mutex_);
  // Stays in force for this pair of call and target until clear_failures; a second error for the
  // same pair replaces the first.
  failures_[{call, std::move(which)}] = std::move(error);
}

void MemoryAudioSessions::clear_failures() {
  std::lock_guard lock(mutex_);
  failures_.clear();
}

std::vector<std::pair<std::string, bool>> MemoryAudioSessions::mute_changes() const {
  std::lock_guard lock(mutex_);
  return changes_;
}

std::size_t MemoryAudioSessions::walks_opened() const {
  std::lock_guard lock(mutex_);
  return walks_;
}

Result<std::unique_ptr<AudioSessionList>> MemoryAudioSessions::open_sessions() {
  std::lock_guard lock(mutex_);
  // Counted before the failure check, so failed attempts to open are included.
  ++walks_;
  if (auto error = failure(Call::Open, "")) return err(*error);
  std::vector<std::string> ids;
  // Only ids are copied. If a and b are listed and b is then removed, count still gives 2, but
  // asking b for its mute state fails.
  for (const Session& session : sessions_) ids.push_back(session.session_id);
  return std::unique_ptr<AudioSessionList>(std::make_unique<MemorySessionList>(*this, std::move(ids)));
}

// Takes no lock itself: the callers hold mutex_ already, and the same goes for find.
std::optional<std::string> MemoryAudioSessions::failure(Call call, const std::string& which) const {
  auto it = failures_.find({call, which});
  if (it == failures_.end()) return std::nullopt;
  return it->second;
}

// The pointer leads into the table, so it may be used only while the caller still holds the lock.
MemoryAudioSessions::Session* MemoryAudioSessions::find(const std::string& session_id) {
  auto it = std::find_if(sessions_.begin(), sessions_.end(), [&](const Session& s) { return s.session_id == session_id; });
  return it == sessions_.end() ? nullptr : &*it;
}

}  // namespace quillo::audio::testing
