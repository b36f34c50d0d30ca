// The hotkey service with real keyboard input (SendInput): the press through the system's
// hotkey, the release through the key's state, and the refusals, one of them because another
// process holds the chord.
#include "framework/win32/win32_hotkeys.h"

#include <gtest/gtest.h>

#include "event_loop.h"
#include "framework/testing/testing_app.h"
#include "platform_win32/other_process.h"

namespace quillo::framework::win32 {
namespace {

using testing::EventLoopThread;
using testing::Recorder;

void send_key(WORD key, bool down) {
  INPUT input{};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = key;
  input.ki.wScan = static_cast<WORD>(::MapVirtualKeyW(key, MAPVK_VK_TO_VSC));
  input.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
  ASSERT_EQ(::SendInput(1, &input, sizeof input), 1u);
}

// Presses the keys in order and releases them in reverse, as a hand plays a chord.
void tap(std::initializer_list<WORD> keys) {
  for (WORD key : keys) send_key(key, true);
  for (auto key = std::rbegin(keys); key != std::rend(keys); ++key) send_key(*key, false);
}

struct Heard {
  KeyChord chord;
  KeyState state;
  DWORD thread;
};

class Win32HotkeysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    loop_.run([&] { hotkeys_->attach(app_); });
  }
  void TearDown() override {
    loop_.run([&] { hotkeys_->detach(); });
  }
  HotkeyHandler recording() {
    return [this](App&, const KeyChord& chord, KeyState state) { heard_.add({chord, state, ::GetCurrentThreadId()}); };
  }

  EventLoopThread loop_;
  std::shared_ptr<framework::testing::TestingApp> app_ = framework::testing::TestingApp::create();
  std::unique_ptr<Win32Hotkeys> hotkeys_ = std::make_unique<Win32Hotkeys>(loop_.main(), true);
  Recorder<Heard> heard_;
};

TEST_F(Win32HotkeysTest, APressAndItsReleaseReachTheHandlerOnceHoweverLongTheKeyIsHeld) {
  const KeyChord chord{kChordCtrl | kChordAlt, "F9"};
  ASSERT_TRUE(hotkeys_->register_binding(chord, recording()));
  send_key(VK_CONTROL, true);
  send_key(VK_MENU, true);
  send_key(VK_F9, true);
  ASSERT_TRUE(testing::eventually([&] { return heard_.size() >= 1; }));
  send_key(VK_F9, true);  // the keyboard's repeat while the key is held
  send_key(VK_F9, true);
  send_key(VK_F9, false);
  ASSERT_TRUE(testing::eventually([&] { return heard_.size() >= 2; }));
  send_key(VK_MENU, false);
  send_key(VK_CONTROL, false);
  tap({VK_CONTROL, VK_MENU, VK_F9});  // after the release: a second press
  ASSERT_TRUE(testing::eventually([&] { return heard_.size() >= 4; }));
  std::vector<Heard> all = heard_.values();
  ASSERT_EQ(all.size(), 4u);
  const KeyState expected[] = {KeyState::Pressed, KeyState::Released, KeyState::Pressed, KeyState::Released};
  for (std::size_t i = 0; i < all.size(); ++i) {
    EXPECT_EQ(all[i].chord, chord);
    EXPECT_EQ(all[i].state, expected[i]) << i;
    // Presses on the event-loop thread, releases on a thread of the service's own.
    EXPECT_EQ(all[i].thread == loop_.thread_id(), expected[i] == KeyState::Pressed) << i;
  }

  // A chord without its modifiers is another chord: F9 alone reaches nothing.
  tap({VK_F9});
  ASSERT_TRUE(hotkeys_->unregister_binding(chord));
  tap({VK_CONTROL, VK_MENU, VK_F9});
  // Both go through the loop's queue before this runs, so nothing is delivered after it.
  loop_.run([] {});
  EXPECT_EQ(heard_.size(), 4u);
}

TEST_F(Win32HotkeysTest, RefusalsSayWhy) {
  const KeyChord ours{kChordCtrl | kChordShift, "KeyQ"};
  const KeyChord theirs{kChordCtrl | kChordShift, "F10"};
  ASSERT_TRUE(hotkeys_->register_binding(ours, recording()));
  platform::win32::testing::HeldByOtherProcess other(
      L"hold-hotkey", {std::to_wstring(MOD_CONTROL | MOD_SHIFT), std::to_wstring(VK_F10)});
  ASSERT_TRUE(other.holding()) << other.why_not_holding();
  Win32Hotkeys missing(loop_.main(), false);
  struct Case {
    const char* what;
    Status outcome;
    std::string error;
  };
  const Case cases[] = {
      {"ours again", hotkeys_->register_binding(ours, recording()), "the shortcut Ctrl+Shift+Q is already registered"},
      {"another program's", hotkeys_->register_binding(theirs, recording()),
       "the shortcut Ctrl+Shift+F10 is already in use by another program"},
      {"a key without a virtual key", hotkeys_->register_binding({kChordCtrl, "NumpadEnter"}, recording()),
       "the shortcut Ctrl+NumpadEnter has a key the system cannot register"},
      {"F25", hotkeys_->register_binding({kChordCtrl, "F25"}, recording()),
       "the shortcut Ctrl+F25 has a key the system cannot register"},
      {"never registered", hotkeys_->unregister_binding({kChordAlt, "KeyQ"}), "the shortcut Alt+Q is not registered"},
      {"no service", missing.register_binding(ours, recording()), kHotkeyServiceMissing},
  };
  for (const Case& c : cases) {
    ASSERT_FALSE(c.outcome) << c.what;
    EXPECT_EQ(c.outcome.error(), c.error) << c.what;
  }
  EXPECT_EQ(other.release(), 0u);
  // Given back, the chord is free for us.
  EXPECT_TRUE(hotkeys_->register_binding(theirs, recording()));
}

TEST(VirtualChord, NamesTheKeysTheSystemRegisters) {
  struct Case {
    KeyChord chord;
    std::optional<std::pair<UINT, UINT>> expected;  // modifiers, virtual key
  };
  const Case cases[] = {
      {{kChordCtrl | kChordAlt | kChordShift | kChordSuper, "KeyA"}, {{MOD_CONTROL | MOD_ALT | MOD_SHIFT | MOD_WIN, 'A'}}},
      {{0, "Digit4"}, {{0, '4'}}},
      {{kChordAlt, "F1"}, {{MOD_ALT, VK_F1}}},
      {{kChordAlt, "F24"}, {{MOD_ALT, VK_F24}}},
      {{kChordCtrl, "Space"}, {{MOD_CONTROL, VK_SPACE}}},
      {{kChordCtrl, "BracketLeft"}, {{MOD_CONTROL, VK_OEM_4}}},
      {{kChordCtrl, "Backquote"}, {{MOD_CONTROL, VK_OEM_3}}},
      {{kChordCtrl, "Keya"}, std::nullopt},
      {{kChordCtrl, "KeyAB"}, std::nullopt},
      {{kChordCtrl, "F0"}, std::nullopt},
      {{kChordCtrl, "F01"}, std::nullopt},
      {{kChordCtrl, "F1x"}, std::nullopt},
      {{kChordCtrl, ""}, std::nullopt},
  };
  for (const Case& c : cases) {
    auto got = virtual_chord(c.chord);
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.chord.key_code;
    if (got) {
      EXPECT_EQ(std::make_pair(got->modifiers, got->key), *c.expected) << c.chord.key_code;
    }
  }
}

}  // namespace
}  // namespace quillo::framework::win32
