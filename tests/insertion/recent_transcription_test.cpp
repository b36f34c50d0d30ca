/*
 * Checks the slot that keeps the latest transcription and the paste that reads it back. The tests
 * fill the slot through set_recent_transcription, or break its lock, and then paste at one of
 * three levels: paste_recent_transcription returns its failure, paste_recent_thread also waits and
 * reports the failure, and start_paste_recent_thread does this on a new thread. With the notes
 * window focused the text travels as an app event, otherwise it lands in the foreground edit
 * control. Slot and focus have to be arranged before the paste starts.
 */
#include "insertion/recent_transcription.h"

#include <gtest/gtest.h>

#include <thread>

#include "scene.h"

namespace quillo::insertion::testing {
namespace {

TEST(RecentTranscription, BlankTextsClearTheSlotOthersAreStoredUnchanged) {
  struct Case {
    const char* name;
    std::optional<std::string> text;
    std::optional<std::string> stored;
  };
  const Case cases[] = {
      {"null", std::nullopt, std::nullopt},
      {"empty", "", std::nullopt},
      {"spaces", "   ", std::nullopt},
      {"ASCII controls that are white space", "\t\n\v\f\r ", std::nullopt},
      {"the other White_Space characters",
       "\u0085\u00A0\u1680\u2000\u2005\u200A\u2028\u2029\u202F\u205F\u3000", std::nullopt},
      {"blanks around a word are kept", " hi \n", " hi \n"},
      {"zero-width space is not white space", "\u200B", "\u200B"},
      {"byte-order mark is not white space", "\uFEFF", "\uFEFF"},
      {"malformed bytes are not blank", "\xFF", "\xFF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InsertionState state;
    // Filled first, so that a blank row passes only if the write clears the slot, not because it
    // was empty from the start.
    ASSERT_TRUE(state.recent_transcription.write("earlier"));
    ASSERT_TRUE(set_recent_transcription(state, c.text));
    // The result has two layers: the outer optional must hold a value, and the inner one is
    // nullopt when the slot is empty.
    EXPECT_EQ(state.recent_transcription.read(), std::make_optional(c.stored));
  }
}

TEST(RecentTranscription, BrokenLockRejects) {
  InsertionState state;
  state.recent_transcription.break_lock();
  Status set = set_recent_transcription(state, std::string("text"));
  ASSERT_FALSE(set);
  EXPECT_EQ(set.error(), "Recent transcription state is unavailable");
}

TEST(PasteRecent, InsertsTheStoredTextOrReportsToTheOverlayAndStandardError) {
  enum class Slot { Empty, Stored, Broken };
  struct Case {
    const char* name;
    Slot slot;
    bool notes_focused;
    bool emits_fail;
    std::optional<std::string> error;  // what the overlay and standard error get
    std::u16string inserted;
    std::optional<std::string> notes_payload;
  };
  const Case cases[] = {
      {"stored text is inserted unchanged", Slot::Stored, false, false, std::nullopt, u" recent words ", {}},
      {"nothing stored", Slot::Empty, false, false, "No recent transcription available.", u"", {}},
      {"broken lock", Slot::Broken, false, false, "Recent transcription state is unavailable", u"", {}},
      {"notes window has the focus", Slot::Stored, true, false, std::nullopt, u"",
       R"({"text":" recent words "})"},
      {"hand-off cannot emit", Slot::Stored, true, true, "event bus closed", u"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene scene;
    // The other application stays in front in the notes rows too, so an empty edit control there
    // shows that the text went to the notes window alone.
    auto app = scene.foreground_edit();
    if (c.slot == Slot::Stored) {
      ASSERT_TRUE(set_recent_transcription(*scene.state, std::string(" recent words ")));
    }
    if (c.slot == Slot::Broken) scene.state->recent_transcription.break_lock();
    if (c.notes_focused) scene.focus_notes();
    if (c.emits_fail) scene.app->fail_emits("event bus closed");

    ::testing::internal::CaptureStderr();
    paste_recent_thread(scene.app, scene.sink);
    std::string standard_error = ::testing::internal::GetCapturedStderr();

    // The 80 ms wait comes before any other sleep, and the rows that fail have it too.
    EXPECT_EQ(scene.clock.sleeps().front(), milliseconds(80));
    EXPECT_EQ(scene.system.edit_text(app.control), c.inserted);
    std::vector<std::string> emitted;
    for (const auto& event : scene.app->events()) {
      EXPECT_EQ(event.target, std::nullopt);
      emitted.push_back(event.event + " " + event.payload.dump());
    }
    std::vector<std::string> expected_events;
    if (c.notes_payload) expected_events.push_back("notes:insert-transcription " + *c.notes_payload);
    // A failure normally gives an event such as overlay:error {"message":"No recent transcription
    // available."}. When emitting itself fails, that event cannot get out either, and standard
    // error alone carries the reason.
    if (c.error && !c.emits_fail) expected_events.push_back("overlay:error " + OrderedJson{{"message", *c.error}}.dump());
    EXPECT_EQ(emitted, expected_events);
    EXPECT_EQ(standard_error, c.error ? "Failed to paste recent transcription: " + *c.error + "\n" : "");
    // Pasting leaves the slot filled, so the same text can be pasted again.
    if (c.slot == Slot::Stored) {
      auto slot = scene.state->recent_transcription.read();
      EXPECT_EQ(slot, std::make_optional(std::make_optional<std::string>(" recent words ")));
    }
  }
}

TEST(PasteRecent, ClearedSlotReportsNothingToPaste) {
  Scene scene;
  ASSERT_TRUE(set_recent_transcription(*scene.state, std::string("words")));
  ASSERT_TRUE(set_recent_transcription(*scene.state, std::string("  ")));
  Status pasted = paste_recent_transcription(*scene.app, scene.sink);
  ASSERT_FALSE(pasted);
  EXPECT_EQ(pasted.error(), "No recent transcription available.");
  EXPECT_TRUE(scene.log.empty());
}

TEST(PasteRecent, RunsOnAThreadOfItsOwn) {
  auto scene = std::make_shared<Scene>();
  ASSERT_TRUE(set_recent_transcription(*scene->state, std::string("words")));
  scene->focus_notes();
  std::atomic<bool> waited_elsewhere{false};
  auto test_thread = std::this_thread::get_id();
  scene->clock.on_sleep([&](milliseconds duration) {
    if (duration == milliseconds(80) && std::this_thread::get_id() != test_thread) waited_elsewhere = true;
  });

  // This sink drops its lines, because the scene's own would append to scene->log from the new
  // thread without a lock.
  start_paste_recent_thread(scene->app, [](std::string_view) {});

  // Polls in real time for at most 500 times 10 ms, about 5 seconds, and stops at the first event.
  for (int i = 0; i < 500 && scene->app->events().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(scene->app->events().size(), 1u);
  EXPECT_EQ(scene->app->events()[0].event, "notes:insert-transcription");
  EXPECT_TRUE(waited_elsewhere);
}

}  // namespace
}  // namespace quillo::insertion::testing
