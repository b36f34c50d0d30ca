// The insertion flow's steps through the Win32 backend into real controls of another thread:
// the direct insert, its give-up on a hung target, Unicode typing and the clipboard paste with
// the restore of what the clipboard held before.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "insertion/clipboard_paste.h"
#include "insertion/direct_insert.h"
#include "platform/win32/win32_system.h"
#include "tests/platform_win32/win32_scene.h"

namespace quillo::insertion {
namespace {

using platform::win32::Win32Platform;
using platform::win32::testing::WindowThread;

// Waits until the control shows the text (input is handled by the control's own thread), for
// at most ten seconds; the text it last showed.
std::u16string wait_for_text(WindowThread& target, const std::u16string& expected) {
  auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  std::u16string text = target.control_text();
  while (text != expected && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    text = target.control_text();
  }
  return text;
}

std::u16string clipboard_text(platform::Clipboard& clipboard) {
  if (!clipboard.open()) return u"<cannot open>";
  std::u16string text = u"<none>";
  if (platform::MemoryBlock block = clipboard.data(platform::kUnicodeTextFormat)) {
    auto* units = reinterpret_cast<const char16_t*>(clipboard.lock(block));
    if (units) text = units;
    clipboard.unlock(block);
  }
  (void)clipboard.close();
  return text;
}

TEST(Win32Insertion, DirectInsertLandsInEditAndRichEditControls) {
  Win32Platform system;
  for (const char16_t* control_class : {u"Edit", u"RichEdit20W"}) {
    WindowThread target(control_class, u"Notes: ");
    target.select(7, 7);
    EXPECT_TRUE(try_direct_insert(system.system, target.window(), "dictated \xE2\x9C\x93 \xF0\x9F\x8E\x99"));
    EXPECT_EQ(target.control_text(), u"Notes: dictated \u2713 \U0001F399");
  }
}

TEST(Win32Insertion, AHungTargetIsGivenUpWithinTheLimit) {
  Win32Platform system;
  WindowThread target(u"Edit", u"kept");
  target.hang();
  EXPECT_FALSE(try_direct_insert(system.system, target.window(), "lost"));
  target.resume();
  EXPECT_EQ(target.control_text(), u"kept");
}

TEST(Win32Insertion, UnicodeKeysTypeAstralCharactersIntoAnEditControl) {
  Win32Platform system;
  WindowThread target(u"Edit", u"");
  type_text_as_unicode_keys(system.system, "a\xF0\x9F\x98\x80" "b \xC3\xA9");
  EXPECT_EQ(wait_for_text(target, u"a\U0001F600b \u00e9"), u"a\U0001F600b \u00e9");
}

// Sleeps for real; the wait between the key strokes and the restore lasts until the target has
// shown the pasted text as well, so a slow machine cannot make the target read the restored text.
class RestoreAfterTheTargetPasted final : public platform::Clock {
 public:
  RestoreAfterTheTargetPasted(WindowThread& target, std::u16string pasted)
      : target_(target), pasted_(std::move(pasted)) {}
  void sleep_for(std::chrono::milliseconds duration) override {
    sleeps_.push_back(duration);
    real_.sleep_for(duration);
    if (duration == kRestoreDelay) shown_ = wait_for_text(target_, pasted_);
  }
  const std::u16string& shown_before_restore() const { return shown_; }
  const std::vector<std::chrono::milliseconds>& sleeps() const { return sleeps_; }

 private:
  platform::SystemClock real_;
  WindowThread& target_;
  std::u16string pasted_, shown_;
  std::vector<std::chrono::milliseconds> sleeps_;
};

TEST(Win32Insertion, ThePastePutsTheEarlierClipboardBack) {
  platform::win32::Win32System system;
  platform::Clipboard& clipboard = system;
  ASSERT_TRUE(set_clipboard_text(clipboard, "earlier \xF0\x9F\x93\x8B"));
  WindowThread target(u"Edit", u"");
  RestoreAfterTheTargetPasted clock(target, u"pasted text");
  platform::Platform platform{system, system, system, clock};
  platform::ForegroundMemory foreground;
  ASSERT_TRUE(paste_text_to_focused_inner(platform, "pasted text", foreground));
  // The target was found in the foreground and activated again before the keys.
  EXPECT_EQ(clock.sleeps(), (std::vector<std::chrono::milliseconds>{kRefocusWait, kRestoreDelay}));
  EXPECT_EQ(clock.shown_before_restore(), u"pasted text");
  EXPECT_EQ(target.control_text(), u"pasted text");
  EXPECT_EQ(clipboard_text(clipboard), u"earlier \U0001F4CB");
  // The restored text is kept out of clipboard history and the cloud as well.
  ASSERT_TRUE(clipboard.open());
  for (std::u16string_view name : kExclusionFormats) {
    platform::MemoryBlock block = clipboard.data(clipboard.register_format(name));
    ASSERT_NE(block, 0u) << std::string(name.begin(), name.end());
    EXPECT_GE(clipboard.block_size(block), 4u);
  }
  (void)clipboard.close();
}

}  // namespace
}  // namespace quillo::insertion
