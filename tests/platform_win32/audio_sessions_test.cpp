// Muting other applications through Core Audio under Wine. Wine lists no audio sessions, so the
// walk stops with the system's text for the call that failed and mutes nothing; the mute's
// behaviour itself is the in-memory model's to test (tests/audio).
#include <gtest/gtest.h>

#include <cstdio>

#include "audio/other_audio.h"

namespace quillo::audio {
namespace {

TEST(Win32AudioSessions, TheWalkFailsWithTheSystemsTextAndMutesNothing) {
  auto sessions = system_audio_sessions();
  auto opened = sessions->open_sessions();
  if (opened) {
    // A Wine that does list sessions: the walk runs, and there is no other application here.
    auto count = (*opened)->count();
    ASSERT_TRUE(count) << count.error();
    GTEST_SKIP() << "this Wine lists " << *count << " audio sessions";
  }
  // "{message} (0x8XXXXXXX)": the failing call's HRESULT with the system's message for it.
  EXPECT_TRUE(opened.error().size() > 13 && opened.error().ends_with(")")) << opened.error();
  std::printf("the walk stopped with: %s\n", opened.error().c_str());
  EXPECT_NE(opened.error().find("(0x8"), std::string::npos) << opened.error();

  OtherAudioState state;
  Status muted = mute_other_audio(state, *sessions);
  ASSERT_FALSE(muted);
  EXPECT_EQ(muted.error(), opened.error());
  EXPECT_TRUE(state.muted_audio_sessions.read()->empty());
  EXPECT_TRUE(restore_other_audio(state, *sessions));  // nothing recorded: nothing to walk
}

}  // namespace
}  // namespace quillo::audio
