// Muting other applications' audio while the user dictates, and putting back exactly what
// the mute changed.
#pragma once

#include <cstdint>
#include <vector>

#include "audio/audio_sessions.h"
#include "audio/own_processes.h"
#include "audio/session_mute.h"
#include "core/result.h"

namespace quillo::audio {

struct MuteOutcome {
  std::vector<SavedSessionMute> records;  // kept even when the walk failed part-way
  Status status;
};

// Mutes every session of another process (process id 0 and `own_processes` are skipped) and
// records whether each was muted before. `earlier` holds the records of a mute that was not
// restored: a session they cover keeps its earlier record, and when the walk stops on an
// error the earlier records of sessions it did not reach are kept too.
MuteOutcome mute_other_audio_sessions(AudioSessionManager& sessions, const ProcessIds& own_processes,
                                      const std::vector<SavedSessionMute>& earlier);

struct RestoreOutcome {
  // When the walk stopped on an error: the records it did not put back, for a later restore.
  std::vector<SavedSessionMute> unrestored;
  Status status;
};

// Gives each present session that has a record (same session, same process) its recorded
// state; sessions without one are left alone. An empty list touches nothing.
RestoreOutcome restore_audio_session_mutes(AudioSessionManager& sessions, const ProcessIds& own_processes,
                                           std::vector<SavedSessionMute> records);

// The commands, over the muted sessions of the audio state. A restore that fails part-way keeps the
// records it did not put back, so that no application stays muted for good.
Status mute_other_audio(OtherAudioState& state, AudioSessionManager& sessions,
                        const ProcessIds& own_processes = program_playback_processes());
Status restore_other_audio(OtherAudioState& state, AudioSessionManager& sessions,
                           const ProcessIds& own_processes = program_playback_processes());

}  // namespace quillo::audio
