/*
 * Checks that muting other applications can be undone exactly, against an in-memory set of audio
 * sessions. A mute walks the sessions, skips process 0 and the program's own processes, and
 * records each other session's earlier state before a restore walks them again and puts those
 * states back. The saved list is the state shared by the two calls: it has to survive failures,
 * repeated mutes and sessions that come or go, because a lost record would leave an application
 * muted. Failures are injected per call and per session to stop a walk at a chosen point.
 */
#include "audio/other_audio.h"

#include <gtest/gtest.h>

#include <functional>

#include "audio/testing/memory_sessions.h"

namespace quillo::audio {
namespace {

using testing::MemoryAudioSessions;
using Call = MemoryAudioSessions::Call;

constexpr std::uint32_t kOwnProcess = 100;
constexpr std::uint32_t kOwnWebProcess = 101;  // the webview's, playing the pages' cues
// Sessions of both processes are left alone, so the program's own cues stay audible while others
// are muted.
const ProcessIds kOwnProcesses{kOwnProcess, kOwnWebProcess};

// The program's state beside the playback device's sessions.
struct World {
  Status mute() { return mute_other_audio(app_state, sessions, kOwnProcesses); }
  Status restore() { return restore_other_audio(app_state, sessions, kOwnProcesses); }
  // Returns a copy, so a comparison does not hold the lock while the next call needs it.
  std::vector<SavedSessionMute> saved() { return *app_state.muted_audio_sessions.read(); }

  OtherAudioState app_state;
  MemoryAudioSessions sessions;
};

// Inheriting World gives single-scenario tests direct access to its members, while table tests
// build a new World per row so that no session or record carries over.
class MuteOtherAudio : public ::testing::Test, public World {};

// Sessions before the mute, a step between mute and restore, and the states the restore
// leaves. Process 100 is the program itself, 101 its webview's web process.
struct RoundTripCase {
  const char* name;
  std::vector<std::tuple<std::uint32_t, std::string, bool>> sessions;
  // Runs after the muted_during states are checked, so a session added here appears in muted_after
  // alone.
  std::function<void(World&)> between;
  std::vector<std::pair<std::string, bool>> muted_during;
  std::vector<std::pair<std::string, bool>> muted_after;
};

// In the row with a second mute, music is already muted when the second walk reads it. Recording
// that state would make the restore leave it muted, so the first record, not muted, has to win.
// The two sessions of process 300 show that a record is matched by session identity and not by
// process alone.
TEST_F(MuteOtherAudio, RoundTripTable) {
  auto nothing = [](World&) {};
  const RoundTripCase cases[] = {
      {"no other process plays",
       {{0, "system", false}, {kOwnProcess, "own", false}, {kOwnWebProcess, "cue", false}}, nothing,
       {{"system", false}, {"own", false}, {"cue", false}}, {{"system", false}, {"own", false}, {"cue", false}}},
      {"a session the user had muted stays muted", {{200, "music", false}, {300, "call", true}}, nothing,
       {{"music", true}, {"call", true}}, {{"music", false}, {"call", true}}},
      {"two sessions of one process each get their own state back",
       {{300, "call-a", true}, {300, "call-b", false}}, nothing, {{"call-a", true}, {"call-b", true}},
       {{"call-a", true}, {"call-b", false}}},
      {"a second mute without a restore keeps what the first one changed", {{200, "music", false}},
       [](World& t) { ASSERT_TRUE(t.mute().ok()); }, {{"music", true}}, {{"music", false}}},
      {"a session opened after the mute is left alone", {{200, "music", false}},
       [](World& t) { t.sessions.add_session(200, "music-2", true); }, {{"music", true}},
       {{"music", false}, {"music-2", true}}},
      {"a session that ended is simply not met", {{200, "music", false}, {300, "video", false}},
       [](World& t) { t.sessions.remove_session("video"); }, {{"music", true}, {"video", true}},
       {{"music", false}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    World w;
    for (const auto& [pid, id, muted] : c.sessions) w.sessions.add_session(pid, id, muted);

    ASSERT_TRUE(w.mute().ok());
    for (const auto& [id, muted] : c.muted_during) EXPECT_EQ(w.sessions.muted(id), muted) << id;
    c.between(w);
    ASSERT_TRUE(w.restore().ok());
    for (const auto& [id, muted] : c.muted_after) EXPECT_EQ(w.sessions.muted(id), muted) << id;
    // A completed restore empties the list, including the record of a session that has since
    // ended, so nothing stale is applied later.
    EXPECT_TRUE(w.saved().empty());
    // The log of changes also reveals a session that was muted and put back, which the final
    // states would hide.
    for (const auto& [id, muted] : w.sessions.mute_changes())
      EXPECT_TRUE(id != "system" && id != "own" && id != "cue") << "touched " << id;
  }
}

TEST_F(MuteOtherAudio, RecordsEachSessionWithItsProcessAndPriorState) {
  sessions.add_session(0, "system");
  sessions.add_session(200, "music");
  sessions.add_session(kOwnProcess, "own");
  sessions.add_session(kOwnWebProcess, "cue");
  sessions.add_session(300, "call", true);
  ASSERT_TRUE(mute().ok());
  // The call session was muted beforehand and is recorded all the same, with true, so that the
  // restore knows to leave it muted.
  EXPECT_EQ(saved(), (std::vector<SavedSessionMute>{{200, false, "music"}, {300, true, "call"}}));
}

// The session was muted by someone else and has no record, so a restore must not unmute it, nor
// walk the sessions to find that out.
TEST_F(MuteOtherAudio, AnEmptyListRestoresWithoutOpeningTheDevice) {
  sessions.add_session(200, "music", true);
  ASSERT_TRUE(restore().ok());
  ASSERT_TRUE(restore().ok());
  EXPECT_EQ(sessions.walks_opened(), 0u);
  EXPECT_TRUE(sessions.muted("music"));
}

TEST_F(MuteOtherAudio, AnUnreadableMuteStateCountsAsNotMuted) {
  sessions.add_session(200, "music", true);
  sessions.fail(Call::ReadMute, "music", "Catastrophic failure (0x8000FFFF)");
  ASSERT_TRUE(mute().ok());
  // The session really is muted, but since that could not be read the record says false, and a
  // failed read does not stop the mute.
  EXPECT_EQ(saved(), (std::vector<SavedSessionMute>{{200, false, "music"}}));
}

// A walk that stops on an error: the text, what it keeps, and what a restore then brings back.
struct FailureCase {
  const char* name;
  // The call to fail and the session it fails for; for GetSession that is the position as text, so
  // 1 means the second session.
  Call call;
  std::string which;
};

// Sessions are walked in the order they were added, so music is muted and recorded before the
// error at video ends the walk. Only music may be in the list: video was not muted, whichever of
// the four calls failed.
TEST_F(MuteOtherAudio, AMuteThatFailsPartWayKeepsWhatItMutedForTheRestore) {
  const FailureCase cases[] = {
      {"setting the mute", Call::SetMute, "video"},
      {"getting a session", Call::GetSession, "1"},
      {"reading a process id", Call::ProcessId, "video"},
      {"reading a session identity", Call::SessionId, "video"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    World w;
    w.sessions.add_session(200, "music");
    w.sessions.add_session(300, "video");
    w.sessions.fail(c.call, c.which, "Element not found. (0x80070490)");

    EXPECT_EQ(w.mute().error(), "Element not found. (0x80070490)");
    EXPECT_TRUE(w.sessions.muted("music"));
    EXPECT_EQ(w.saved(), (std::vector<SavedSessionMute>{{200, false, "music"}}));
    w.sessions.clear_failures();
    ASSERT_TRUE(w.restore().ok());
    EXPECT_FALSE(w.sessions.muted("music"));
  }
}

// The second mute fails twice, once before any session is reached and once after music has been
// visited. Neither may drop or overwrite what the first mute recorded, so the restore still brings
// back both sessions.
TEST_F(MuteOtherAudio, ASecondMuteThatFailsKeepsTheFirstMutesRecords) {
  sessions.add_session(200, "music");
  sessions.add_session(300, "video");
  ASSERT_TRUE(mute().ok());
  sessions.fail(Call::Open, "", "Element not found. (0x80070490)");
  EXPECT_EQ(mute().error(), "Element not found. (0x80070490)");
  sessions.clear_failures();
  sessions.fail(Call::GetSession, "1", "Element not found. (0x80070490)");
  EXPECT_FALSE(mute().ok());
  sessions.clear_failures();
  ASSERT_TRUE(restore().ok());
  EXPECT_FALSE(sessions.muted("music"));
  EXPECT_FALSE(sessions.muted("video"));
}

// The walk stops at the failure; what it did not put back stays recorded, so the next restore
// unmutes it instead of leaving those applications muted for good.
TEST_F(MuteOtherAudio, ARestoreThatFailsPartWayKeepsTheRecordsItDidNotPutBack) {
  const FailureCase cases[] = {
      {"setting the mute", Call::SetMute, "video"},
      {"getting a session", Call::GetSession, "1"},
      {"reading a process id", Call::ProcessId, "video"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    World w;
    w.sessions.add_session(200, "music");
    w.sessions.add_session(300, "video");
    w.sessions.add_session(400, "game");
    w.sessions.add_session(500, "call", true);
    ASSERT_TRUE(w.mute().ok());
    // The walk puts music back and drops its record, then fails at video. Game and call come after
    // it and are not reached, so three records remain, call's among them although there is nothing
    // to unmute.
    w.sessions.fail(c.call, c.which, "The audio session has expired. (0x88890006)");
    EXPECT_EQ(w.restore().error(), "The audio session has expired. (0x88890006)");
    EXPECT_FALSE(w.sessions.muted("music"));
    EXPECT_TRUE(w.sessions.muted("game"));
    EXPECT_EQ(w.saved(), (std::vector<SavedSessionMute>{{300, false, "video"}, {400, false, "game"}, {500, true, "call"}}));

    w.sessions.clear_failures();
    ASSERT_TRUE(w.restore().ok());
    EXPECT_FALSE(w.sessions.muted("video"));
    EXPECT_FALSE(w.sessions.muted("game"));
    // Its record says it was muted before, so even the completed restore keeps it muted.
    EXPECT_TRUE(w.sessions.muted("call"));
    EXPECT_TRUE(w.saved().empty());
  }
}

TEST_F(MuteOtherAudio, ARestoreThatCannotOpenTheDeviceKeepsEveryRecord) {
  sessions.add_session(200, "music");
  ASSERT_TRUE(mute().ok());
  sessions.fail(Call::Open, "", "Element not found. (0x80070490)");
  EXPECT_FALSE(restore().ok());
  EXPECT_EQ(saved(), (std::vector<SavedSessionMute>{{200, false, "music"}}));
  // A mute in between keeps the first record, so the state from before the first mute returns.
  sessions.clear_failures();
  ASSERT_TRUE(mute().ok());
  ASSERT_TRUE(restore().ok());
  EXPECT_FALSE(sessions.muted("music"));
}

// The lock is needed before any session is touched, as the count of zero walks shows. Muting
// without a place to record the earlier state would leave nothing to restore from.
TEST_F(MuteOtherAudio, ABrokenLockAnswersItsSentenceAndMutesNothing) {
  sessions.add_session(200, "music");
  app_state.muted_audio_sessions.break_lock();
  EXPECT_EQ(mute().error(), "Audio mute state is unavailable");
  EXPECT_EQ(restore().error(), "Audio mute state is unavailable");
  EXPECT_FALSE(sessions.muted("music"));
  EXPECT_EQ(sessions.walks_opened(), 0u);
}

}  // namespace
}  // namespace quillo::audio
