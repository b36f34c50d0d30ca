#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/linux_desktop.h"
#include "platform/memory_system.h"
#include "platform/system_error.h"
#include "platform/utf16.h"

namespace quillo::platform {
namespace {

using std::chrono::milliseconds;

// A plain code goes into the low 16 bits under 0x8007: 1418 is 0x58A, giving 0x8007058A. Zero and
// a code that already has its top bit set, such as 0x8000FFFF, are printed unchanged.
TEST(SystemErrorText, MessageBlankAndTheCodeAsAnHresult) {
  EXPECT_EQ(system_error_text(5, "Access is denied."), "Access is denied. (0x80070005)");
  EXPECT_EQ(system_error_text(1418, "Thread does not have a clipboard open."),
            "Thread does not have a clipboard open. (0x8007058A)");
  EXPECT_EQ(system_error_text(0xDEAD, ""), "0x8007DEAD");  // no message: the code alone, without parentheses
  EXPECT_EQ(system_error_text(0x8000FFFFu, "Catastrophic failure"), "Catastrophic failure (0x8000FFFF)");
  EXPECT_EQ(system_error_text(0, "The operation completed successfully."),
            "The operation completed successfully. (0x00000000)");
}

// While a task runs, now() is that task's due time and not the end of the sleep, hence a@10 within
// a sleep of 20. Tasks due at the same time run in the order they were scheduled, b before d.
TEST(ManualClock, RecordsSleepsAndRunsTasksInDueOrder) {
  ManualClock clock;
  std::vector<std::string> ran;
  clock.schedule_after(milliseconds(30), [&] { ran.push_back("b@" + std::to_string(clock.now().count())); });
  clock.schedule_after(milliseconds(10), [&] {
    ran.push_back("a@" + std::to_string(clock.now().count()));
    // Scheduled from inside a running task at 10, so it falls due at 15 and still runs within the
    // same sleep of 20.
    clock.schedule_after(milliseconds(5), [&] { ran.push_back("c@" + std::to_string(clock.now().count())); });
  });
  clock.schedule_after(milliseconds(30), [&] { ran.push_back("d@" + std::to_string(clock.now().count())); });

  clock.sleep_for(milliseconds(20));
  EXPECT_EQ(ran, (std::vector<std::string>{"a@10", "c@15"}));
  clock.advance(milliseconds(100));
  EXPECT_EQ(ran, (std::vector<std::string>{"a@10", "c@15", "b@30", "d@30"}));
  EXPECT_EQ(clock.now(), milliseconds(120));
  // Only sleep_for is recorded; the 100 added by advance moves the time from 20 to 120 without
  // counting as a sleep.
  EXPECT_EQ(clock.sleeps(), std::vector<milliseconds>{milliseconds(20)});
}

TEST(Utf16, MalformedInputBecomesReplacementCharacters) {
  EXPECT_EQ(to_utf16("h\xC3\xA9\xF0\x9F\x98\x80"), u"h\u00E9\xD83D\xDE00");
  // The literal is split because a hex escape takes every hex digit that follows, and b is one.
  EXPECT_EQ(to_utf16("a\xFF" "b"), u"a\uFFFDb");
  EXPECT_EQ(to_utf8(u"a\xD800" u"b"), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(to_utf8(u"\xD83D\xDE00"), "\xF0\x9F\x98\x80");
}

// The buffer length includes the terminating zero: 128 leaves room for 127 characters, and 1
// leaves room for none.
TEST(MemorySystem, ClassNamesAreCutToTheBufferAndUnknownForStrangers) {
  ManualClock clock;
  MemorySystem system(clock);
  auto window = system.add_window(std::u16string(300, u'c'));
  EXPECT_EQ(system.class_name(window, 128), std::u16string(127, u'c'));
  EXPECT_EQ(system.class_name(window, 1), u"");
  EXPECT_EQ(system.class_name(0xBAD, 128), u"");
  EXPECT_EQ(system.window_thread(0xBAD), 0u);
}

TEST(MemorySystem, ClipboardBelongsToOneThreadAtATime) {
  ManualClock clock;
  MemorySystem system(clock);
  ASSERT_TRUE(system.open());
  Status elsewhere = Status{};
  // The join comes before the result is read, so the threads do not race on it, and this thread
  // still holds the clipboard during the attempt.
  std::thread([&] { elsewhere = system.open(); }).join();
  ASSERT_FALSE(elsewhere);
  EXPECT_EQ(elsewhere.error(), "Access is denied. (0x80070005)");
  ASSERT_TRUE(system.close());
  EXPECT_EQ(system.close().error(), "Thread does not have a clipboard open. (0x8007058A)");
}

// The desktop program serves every insertion through this backend for as long as it runs, so
// it keeps no history of the calls: only what the clipboard holds now.
TEST(LinuxDesktop, KeepsNoHistoryOfTheCallsItServes) {
  LinuxDesktop desktop;
  const KeyInput paste[] = {{kControlKey, 0, 0}, {kVKey, 0, 0}, {kVKey, 0, kKeyUpFlag}, {kControlKey, 0, kKeyUpFlag}};
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(desktop.open());
    ASSERT_TRUE(desktop.empty());
    auto block = desktop.allocate(4);
    // Four bytes hold two UTF-16 units, the letter and the terminating zero.
    ASSERT_TRUE(block);
    std::uint8_t* bytes = desktop.lock(*block);
    ASSERT_NE(bytes, nullptr);
    const std::uint8_t text[4] = {'a', 0, 0, 0};  // "a" and its zero unit
    std::copy(std::begin(text), std::end(text), bytes);
    (void)desktop.unlock(*block);
    // The block is filled and unlocked before it is handed over. The test never frees it, yet
    // live_blocks() is 0 at the end, so a block given to the clipboard no longer counts as live.
    ASSERT_TRUE(desktop.set_data(kUnicodeTextFormat, *block));
    ASSERT_TRUE(desktop.close());
    desktop.send_input(paste);
    (void)desktop.set_foreground_window(0x1234);
  }
  // The text survives closing the clipboard, while the three rounds leave no events, input batches
  // or foreground calls behind.
  EXPECT_EQ(desktop.clipboard_text(), u"a");
  EXPECT_TRUE(desktop.clipboard_events().empty());
  EXPECT_TRUE(desktop.input_batches().empty());
  EXPECT_TRUE(desktop.set_foreground_calls().empty());
  EXPECT_EQ(desktop.live_blocks(), 0u);
}

}  // namespace
}  // namespace quillo::platform
