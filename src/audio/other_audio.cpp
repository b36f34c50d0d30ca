/*
 * Mutes the sessions of other processes and later gives them back their recorded state. Both
 * directions use one walk that stops at the first error, and both hand back the records still
 * needed after a partial walk. The two commands tie this to the saved list: a mute reads it and
 * then replaces it, while a restore takes it out and returns what it could not put back.
 */
#include "audio/other_audio.h"

#include <algorithm>
#include <string>

namespace quillo::audio {
namespace {

// Visits the sessions of other processes in index order; the first failing call stops the
// walk with its text.
template <class Step>
Status walk_other_sessions(AudioSessionManager& manager, const ProcessIds& own_processes, Step&& step) {
  auto list = manager.open_sessions();
  if (!list) return std::move(list).take_error();
  auto count = (*list)->count();
  if (!count) return std::move(count).take_error();
  for (std::size_t index = 0; index < *count; ++index) {
    auto session = (*list)->session(index);
    if (!session) return std::move(session).take_error();
    auto process_id = (*session)->process_id();
    if (!process_id) return std::move(process_id).take_error();
    // Skipped sessions are sorted out before their session id is asked for, so a failure to read
    // that id cannot stop the walk.
    if (*process_id == 0 || std::find(own_processes.begin(), own_processes.end(), *process_id) != own_processes.end())
      continue;
    auto session_id = (*session)->session_id();
    if (!session_id) return std::move(session_id).take_error();
    if (Status done = step(**session, *process_id, *session_id); !done) return done;
  }
  return {};
}

// The result points into `records`, so it holds only while that vector is unchanged. Null means no
// record.
const SavedSessionMute* record_of(const std::vector<SavedSessionMute>& records, std::uint32_t process_id,
                                  const std::string& session_id) {
  auto it = std::find_if(records.begin(), records.end(), [&](const SavedSessionMute& record) {
    return record.session_id == session_id && record.process_id == process_id;
  });
  return it == records.end() ? nullptr : &*it;
}

}  // namespace

MuteOutcome mute_other_audio_sessions(AudioSessionManager& sessions, const ProcessIds& own_processes,
                                      const std::vector<SavedSessionMute>& earlier) {
  MuteOutcome outcome;
  outcome.status = walk_other_sessions(
      sessions, own_processes, [&](AudioSession& session, std::uint32_t process_id, const std::string& session_id) {
        auto muted = session.muted();
        bool was_muted = muted ? *muted : false;  // an unreadable state counts as not muted
        // A session that is already muted needs no call but still gets a record with was_muted
        // true, so a restore leaves it muted.
        if (!was_muted) {
          if (Status set = session.set_muted(true); !set) return set;
        }
        // Example: a first mute records was_muted false, and a second one without a restore
        // between finds the session muted by the first. Keeping the earlier record lets the
        // restore unmute it; a new one would say true and leave it silent.
        const SavedSessionMute* kept = record_of(earlier, process_id, session_id);
        outcome.records.push_back(kept ? *kept : SavedSessionMute{process_id, was_muted, session_id});
        return Status{};
      });
  // After a full walk, earlier records without a present session are dropped. After a failed one
  // they stay, because the session may lie beyond the point where the walk stopped, or be the one
  // that failed.
  if (!outcome.status) {
    for (const SavedSessionMute& record : earlier) {
      if (!record_of(outcome.records, record.process_id, record.session_id)) outcome.records.push_back(record);
    }
  }
  return outcome;
}

RestoreOutcome restore_audio_session_mutes(AudioSessionManager& sessions, const ProcessIds& own_processes,
                                           std::vector<SavedSessionMute> records) {
  RestoreOutcome outcome;
  // Returns before open_sessions, so with nothing to restore the playback device is not reached at
  // all.
  if (records.empty()) return outcome;
  std::vector<bool> restored(records.size(), false);
  outcome.status = walk_other_sessions(
      sessions, own_processes, [&](AudioSession& session, std::uint32_t process_id, const std::string& session_id) {
        const SavedSessionMute* record = record_of(records, process_id, session_id);
        if (!record) return Status{};
        if (Status set = session.set_muted(record->was_muted); !set) return set;
        // `record` points into `records`, so the difference is its index: the third record marks
        // restored[2].
        restored[static_cast<std::size_t>(record - records.data())] = true;
        return Status{};
      });
  // A completed walk leaves nothing over, even for records whose session was not found.
  if (!outcome.status)
    for (std::size_t i = 0; i < records.size(); ++i)
      if (!restored[i]) outcome.unrestored.push_back(std::move(records[i]));
  return outcome;
}

Status mute_other_audio(OtherAudioState& state, AudioSessionManager& sessions, const ProcessIds& own_processes) {
  // Read before muting: without a usable list the new records could not be kept, and what
  // this mute changed could never be put back.
  auto earlier = state.muted_audio_sessions.read();
  if (!earlier) return err(kAudioMuteUnavailable);
  MuteOutcome outcome = mute_other_audio_sessions(sessions, own_processes, *earlier);
  // Stored even when the walk failed, since the sessions muted before the error need their records
  // for a restore.
  if (!state.muted_audio_sessions.write(std::move(outcome.records))) return err(kAudioMuteUnavailable);
  return outcome.status;
}

Status restore_other_audio(OtherAudioState& state, AudioSessionManager& sessions, const ProcessIds& own_processes) {
  std::vector<SavedSessionMute> records;
  // The swap empties the saved list in one guarded step, and the walk then works on a local copy
  // without holding the guard.
  if (!state.muted_audio_sessions.with([&](std::vector<SavedSessionMute>& saved) { records.swap(saved); }))
    return err(kAudioMuteUnavailable);
  RestoreOutcome outcome = restore_audio_session_mutes(sessions, own_processes, std::move(records));
  if (!outcome.unrestored.empty())
    (void)state.muted_audio_sessions.with([&](std::vector<SavedSessionMute>& saved) {
      // The list may have gained records during the walk, so a leftover is added only where its
      // session has none.
      for (SavedSessionMute& record : outcome.unrestored)
        if (!record_of(saved, record.process_id, record.session_id)) saved.push_back(std::move(record));
    });
  return outcome.status;
}

}  // namespace quillo::audio
