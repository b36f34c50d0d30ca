// Muting other applications through Core Audio. Wine lists no audio sessions, so against the
// system the walk stops with the system's text for the call that failed and mutes nothing; the
// walk itself runs against an in-process fake of the device's objects (fake_core_audio.h). The
// processes whose sessions are the program's own come from the system's process list.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdio>

#include "audio/other_audio.h"
#include "audio/own_processes.h"
#include "platform/win32/win32_error.h"
#include "tests/platform_win32/fake_core_audio.h"
#include "tests/platform_win32/other_process.h"

namespace quillo::audio {
namespace {

using testing::FakeSession;
using testing::FakeStep;
using testing::fake_core_audio;

const DWORD kOwn = ::GetCurrentProcessId();

// The device's sessions: the program's own, the system's (process 0), a player with two, and
// one its user had muted.
std::vector<FakeSession> device_sessions() {
  return {{kOwn, L"own", FALSE},
          {0, L"system", FALSE},
          {4242, L"player", FALSE},
          {4343, L"muted-by-user", TRUE},
          {4242, L"player-2", FALSE}};
}

std::vector<std::string> one_walk(bool initialised = true) {
  std::vector<std::string> calls{"CoInitializeEx(apartment-threaded)",
                                 "CoCreateInstance(MMDeviceEnumerator, CLSCTX_ALL, IMMDeviceEnumerator)",
                                 "GetDefaultAudioEndpoint(eRender, eMultimedia)",
                                 "Activate(IAudioSessionManager2, CLSCTX_ALL, no parameters)"};
  if (initialised) calls.push_back("CoUninitialize()");
  return calls;
}

TEST(Win32AudioSessions, AMuteSilencesOnlyOtherApplicationsAndTheRestorePutsBackWhatItChanged) {
  testing::reset_fake_core_audio(device_sessions());
  auto sessions = core_audio_sessions(testing::fake_com_calls());
  OtherAudioState state;
  ASSERT_TRUE(mute_other_audio(state, *sessions, {kOwn}));
  EXPECT_EQ(fake_core_audio().mute_changes, (std::vector<std::string>{"player=1", "player-2=1"}));
  EXPECT_EQ(fake_core_audio().calls, one_walk());
  EXPECT_EQ(fake_core_audio().live_at_uninitialize, 0) << "every interface released before COM is let go";

  fake_core_audio().mute_changes.clear();
  fake_core_audio().calls.clear();
  ASSERT_TRUE(restore_other_audio(state, *sessions, {kOwn}));
  // Each recorded session gets its recorded state: the one its user had muted stays muted.
  EXPECT_EQ(fake_core_audio().mute_changes, (std::vector<std::string>{"player=0", "muted-by-user=1", "player-2=0"}));
  EXPECT_EQ(fake_core_audio().calls, one_walk());
  EXPECT_EQ(fake_core_audio().live_at_uninitialize, 0);
  std::vector<BOOL> muted;
  for (const FakeSession& session : fake_core_audio().sessions) muted.push_back(session.muted);
  EXPECT_EQ(muted, (std::vector<BOOL>{FALSE, FALSE, FALSE, TRUE, FALSE}));
  EXPECT_TRUE(state.muted_audio_sessions.read()->empty());
}

TEST(Win32AudioSessions, AFailingCallStopsTheWalkWithTheSystemsTextAndReleasesEverything) {
  const struct {
    const char* name;
    FakeStep step;
    HRESULT result;
    std::vector<std::string> changes;  // the mutes made before the walk stopped
  } cases[] = {
      {"no enumerator", FakeStep::CreateEnumerator, REGDB_E_CLASSNOTREG, {}},
      {"no playback device", FakeStep::DefaultEndpoint, HRESULT_FROM_WIN32(ERROR_NOT_FOUND), {}},
      {"an activation without its interface", FakeStep::Activate, S_OK, {}},
      {"no session enumerator", FakeStep::SessionEnumerator, E_OUTOFMEMORY, {}},
      {"a session that cannot be read", FakeStep::Session, E_INVALIDARG, {}},
      {"a mute refused after the first", FakeStep::SetMute, E_ACCESSDENIED, {"player=1"}},
  };
  for (const auto& c : cases) {
    testing::reset_fake_core_audio(device_sessions());
    fake_core_audio().failing_step = c.step;
    fake_core_audio().failure = c.result;
    fake_core_audio().fail_after = 1;
    OtherAudioState state;
    Status muted = mute_other_audio(state, *core_audio_sessions(testing::fake_com_calls()), {kOwn});
    ASSERT_FALSE(muted) << c.name;
    HRESULT reported = SUCCEEDED(c.result) ? E_POINTER : c.result;
    EXPECT_EQ(muted.error(), platform::win32::system_error_text_of(static_cast<std::uint32_t>(reported))) << c.name;
    EXPECT_EQ(fake_core_audio().mute_changes, c.changes) << c.name;
    EXPECT_EQ(fake_core_audio().calls.back(), "CoUninitialize()") << c.name;
    EXPECT_EQ(fake_core_audio().live_at_uninitialize, 0) << c.name;
    EXPECT_EQ(fake_core_audio().live_references, 0) << c.name;
  }
}

TEST(Win32AudioSessions, AThreadWhoseApartmentCannotBeChangedStillWalksAndLeavesCOMAsItWas) {
  testing::reset_fake_core_audio(device_sessions());
  fake_core_audio().initialize_result = RPC_E_CHANGED_MODE;
  OtherAudioState state;
  ASSERT_TRUE(mute_other_audio(state, *core_audio_sessions(testing::fake_com_calls()), {kOwn}));
  EXPECT_EQ(fake_core_audio().mute_changes, (std::vector<std::string>{"player=1", "player-2=1"}));
  EXPECT_EQ(fake_core_audio().calls, one_walk(false));
  EXPECT_EQ(fake_core_audio().live_references, 0);
}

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
  ASSERT_TRUE(child.holding()) << child.why_not_holding();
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
