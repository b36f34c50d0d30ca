// An in-process stand-in for Core Audio's objects of the default playback device: the device
// enumerator, the device, its session manager, the session enumerator and per session the
// extended control with its simple volume. It is reached through COM calls of its own (the
// apartment and the enumerator's creation), records what the walk asked of it and counts the
// references it handed out, so a test sees what Wine, which lists no sessions, cannot show.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "audio/win32/core_audio_sessions.h"

namespace quillo::audio::testing {

struct FakeSession {
  DWORD process_id = 0;
  std::wstring instance_id;
  BOOL muted = FALSE;
};

// The walk's calls that a case can make fail.
enum class FakeStep { None, CreateEnumerator, DefaultEndpoint, Activate, SessionEnumerator, Session, SetMute };

struct FakeCoreAudio {
  std::vector<FakeSession> sessions;
  // The step that fails, with this result; a success code makes it succeed without giving its
  // interface. For SetMute, `fail_after` changes succeed first.
  FakeStep failing_step = FakeStep::None;
  HRESULT failure = E_FAIL;
  int fail_after = 0;
  HRESULT initialize_result = S_OK;

  // What the walks asked, in order: the COM calls, the device and session manager they reached
  // for, and each mute change as "{instance id}={0 or 1}".
  std::vector<std::string> calls;
  std::vector<std::string> mute_changes;
  // References handed out and not yet released, now and when COM was last un-initialised.
  long live_references = 0;
  long live_at_uninitialize = -1;
};

// The one fake graph the calls below serve; reset before each case.
FakeCoreAudio& fake_core_audio();
void reset_fake_core_audio(std::vector<FakeSession> sessions);

// The COM calls that lead into the fake graph.
ComCalls fake_com_calls();

}  // namespace quillo::audio::testing
