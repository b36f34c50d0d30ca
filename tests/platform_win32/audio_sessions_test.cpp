// Muting other applications through Core Audio under Wine. Wine lists no audio sessions, so the
// walk stops with the system's text for the call that failed and mutes nothing; the mute's
// behaviour itself is the in-memory model's to test (tests/audio). The processes whose sessions
// are the program's own come from the system's process list.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdio>

#include "audio/other_audio.h"
#include "audio/own_processes.h"
#include "tests/platform_win32/other_process.h"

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

TEST(Win32RunningProcesses, FindsAChildWithItsParentAndName) {
  platform::win32::testing::HeldByOtherProcess child(L"run", {});
  ASSERT_TRUE(child.holding());
  std::vector<RunningProcess> table = running_processes();
  auto found =
      std::find_if(table.begin(), table.end(), [&](const RunningProcess& p) { return p.id == child.process_id(); });
  ASSERT_NE(found, table.end());
  EXPECT_EQ(found->parent_id, ::GetCurrentProcessId());
  EXPECT_EQ(found->name, "quillo_win_test_helper.exe");
  // A child that is no webview helper plays as another application.
  EXPECT_EQ(own_playback_processes(::GetCurrentProcessId(), table), ProcessIds{::GetCurrentProcessId()});
  EXPECT_EQ(program_playback_processes(), ProcessIds{current_process_id()});
  EXPECT_EQ(child.release(), 0u);
}

}  // namespace
}  // namespace quillo::audio
