/*
 * Follows one insertion from the command down to the keys. The text goes to the notes window if
 * that is shown and focused; otherwise a target window is chosen, remembered and activated, and
 * direct insert, clipboard paste and typed keys are tried in turn. A failed hand-off to the notes
 * is the one rejection; the later steps fall through to the next and the command still succeeds.
 * The log lines and the recorded waits serve as the trace of the path taken. The last test runs
 * two insertions on real threads to show that they do not mix.
 */
#include "insertion/insertion_flow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <thread>

#include "platform/utf16.h"
#include "scene.h"

namespace quillo::insertion::testing {
namespace {

using platform::Fault;
using platform::NativeWindowHandle;
using platform::Op;

// Formats a present handle the way the log prints it; an absent one is printed as None.
std::string some(NativeWindowHandle handle) { return "Some(" + std::to_string(handle) + ")"; }

TEST(NotesHandOff, GoesToTheNotesWindowOnlyWhenItIsShownAndFocused) {
  struct Case {
    const char* name;
    bool exists, visible, focused;
    // Null when no query fails. A query that fails counts as a "no", so the text goes to the other
    // application instead of being rejected.
    const char* failing_query;  // a notes window query made to fail
    bool handed_off;
  };
  const Case cases[] = {
      {"shown and focused", true, true, true, nullptr, true},
      {"no notes window", false, false, false, nullptr, false},
      {"hidden", true, false, true, nullptr, false},
      {"shown without the focus", true, true, false, nullptr, false},
      {"visibility query fails", true, true, true, "is_visible", false},
      {"focus query fails", true, true, true, "is_focused", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene scene;
    // An ordinary edit control is in the foreground in every case. It receives the text when there
    // is no hand-off, and its staying empty proves that a hand-off did not insert twice.
    auto other = scene.foreground_edit();
    auto notes = scene.window("notes");
    notes->visible = c.visible;
    notes->focused = c.focused;
    if (c.failing_query) notes->fail(c.failing_query, "query failed");
    if (!c.exists) {
      ASSERT_TRUE(notes->close());
    }

    ASSERT_TRUE(scene.insert("  words \n"));

    auto events = scene.app->events();
    if (c.handed_off) {
      ASSERT_EQ(events.size(), 1u);
      // No target means that the event goes to the whole application and not to one window.
      EXPECT_EQ(events[0].target, std::nullopt);
      EXPECT_EQ(events[0].event, "notes:insert-transcription");
      // The payload is the text as given, blanks and line feed included; nothing is trimmed or
      // converted on this path.
      EXPECT_EQ(events[0].payload.dump(), R"({"text":"  words \n"})");
      // Just the opening line is logged, because the hand-off returns before a target is looked
      // for. For the same reason no window is remembered or activated.
      EXPECT_EQ(scene.log.size(), 1u);
      EXPECT_EQ(scene.remembered(), std::nullopt);
      EXPECT_TRUE(scene.system.set_foreground_calls().empty());
      EXPECT_EQ(scene.system.edit_text(other.control), u"");
    } else {
      EXPECT_TRUE(events.empty());
      // The control gets CR LF for the line feed, while the spaces around the words survive.
      EXPECT_EQ(scene.system.edit_text(other.control), u"  words \r\n");
      EXPECT_EQ(scene.remembered(), other.window);
    }
  }
}

TEST(NotesHandOff, FailedEmitIsTheCommandsOnlyRejection) {
  Scene scene;
  scene.focus_notes();
  scene.app->fail_emits("event bus closed");
  Status inserted = scene.insert("text");
  ASSERT_FALSE(inserted);
  EXPECT_EQ(inserted.error(), "event bus closed");
  // The failed hand-off does not fall through to the other methods, so nothing more is logged.
  EXPECT_EQ(scene.log.size(), 1u);
}

TEST(InsertionTarget, ExternalForegroundOrElseTheRememberedWindow) {
  // The program's own windows are main, overlay and notes. They must not become the target, since
  // the text is meant for the application used before them.
  enum class Foreground { External, Main, Overlay, Notes, None, MainWithoutHandle };
  struct Case {
    const char* name;
    Foreground foreground;
    bool remembered_before;
    bool broken_lock;
  };
  const Case cases[] = {
      {"external window", Foreground::External, false, false},
      {"external window replaces the remembered one", Foreground::External, true, false},
      {"main window, remembered window", Foreground::Main, true, false},
      {"main window, nothing remembered", Foreground::Main, false, false},
      {"overlay window, remembered window", Foreground::Overlay, true, false},
      {"notes window without the focus", Foreground::Notes, true, false},
      {"no foreground, remembered window", Foreground::None, true, false},
      {"no foreground, nothing remembered", Foreground::None, false, false},
      {"main window whose handle cannot be read counts as external", Foreground::MainWithoutHandle, false, false},
      {"external window, broken lock", Foreground::External, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene scene;
    // A control of class Frame refuses the direct insert, so these runs go on to the paste, which
    // activates a window and waits a second time.
    auto external = scene.system.add_application(u"Notepad", u"Frame");
    auto earlier = scene.system.add_application(u"Word", u"Frame");
    if (c.remembered_before) (void)scene.foreground->last_foreground_window.write(earlier.window);
    if (c.broken_lock) scene.foreground->last_foreground_window.break_lock();

    std::optional<NativeWindowHandle> foreground;
    switch (c.foreground) {
      case Foreground::External: foreground = external.window; break;
      case Foreground::Main: foreground = scene.handle("main"); break;
      case Foreground::Overlay: foreground = scene.handle("overlay"); break;
      case Foreground::Notes: foreground = scene.handle("notes"); break;
      case Foreground::None: break;
      case Foreground::MainWithoutHandle:
        // The handle has to be read before the failure is set, or the test could not read it
        // either. Without the handle the program cannot recognise its own window and treats it as
        // external: it is remembered and activated.
        foreground = scene.handle("main");
        scene.window("main")->fail("native_handle", "no handle");
        break;
    }
    scene.system.set_foreground(foreground.value_or(0));

    ASSERT_TRUE(scene.insert("text"));

    bool external_foreground = c.foreground == Foreground::External || c.foreground == Foreground::MainWithoutHandle;
    // The expected target: an external foreground wins even with a broken lock, because it needs
    // no memory. In the other cases the remembered window is used, if it can be read.
    std::optional<NativeWindowHandle> target = external_foreground ? foreground
                                               : c.remembered_before && !c.broken_lock
                                                   ? std::make_optional(earlier.window)
                                                   : std::nullopt;
    // A broken lock hides the remembered window from the test as well, although one was written
    // before the lock broke.
    std::optional<NativeWindowHandle> remembered_after =
        c.broken_lock ? std::nullopt : external_foreground ? foreground
                                     : c.remembered_before ? std::make_optional(earlier.window)
                                                           : std::nullopt;

    EXPECT_EQ(scene.remembered(), remembered_after);
    // Guards the fixed log positions used below.
    ASSERT_GE(scene.log.size(), 3u);
    if (target) {
      ASSERT_FALSE(scene.system.set_foreground_calls().empty());
      EXPECT_EQ(scene.log[1], "[insert] activating target_pid=" + std::to_string(*target) +
                                  " (was foreground=" + (foreground ? some(*foreground) : "None") + ")");
      // The first call is the one to check, since a later paste activates the window again.
      EXPECT_EQ(scene.system.set_foreground_calls().front(), *target);
      // An activation is followed by 120 ms; without one, 20 ms are enough.
      EXPECT_EQ(scene.clock.sleeps().front(), milliseconds(120));
    } else {
      EXPECT_EQ(scene.log[1], "[insert] no external target resolved \u2014 paste may land nowhere");
      EXPECT_EQ(scene.clock.sleeps().front(), milliseconds(20));
    }
    // The log writes 0 for no target, the same value that the direct insert answers with false.
    EXPECT_EQ(scene.log[2], "[insert] target_handle_pid=" + std::to_string(target.value_or(0)));
  }
}

TEST(InsertionTarget, ExternalWindowIsRememberedEvenWhenNothingCanBeInserted) {
  Scene scene;
  auto external = scene.system.add_application(u"Chrome_WidgetWin_1");
  scene.system.set_foreground(external.window);
  // Activation is refused, the clipboard is held and the window is no edit, so neither direct
  // insert nor paste can work. The window must be stored before these attempts for the next
  // insertion to find it.
  scene.system.refuse_foreground(true);
  scene.system.hold_clipboard_elsewhere(true);
  // Typing reports no failure, so the command succeeds even if nothing was delivered.
  ASSERT_TRUE(scene.insert("text"));
  EXPECT_EQ(scene.remembered(), external.window);
}

TEST(FallThrough, EachMethodRunsOnlyWhenTheOneBeforeDidNotDeliver) {
  enum class Direct { Inserts, NotAnEdit, Hung };
  enum class Paste { Succeeds, ClipboardHeld, LockFails };
  struct Case {
    const char* name;
    Direct direct;
    Paste paste;
    // The end of the log, compared line by line. Typing adds no line of its own, so after a failed
    // paste the reason is the last one.
    std::vector<std::string> last_lines;
    std::u16string delivered;
    bool typed;
  };
  const Case cases[] = {
      {"direct insert", Direct::Inserts, Paste::Succeeds, {"[insert] try_direct_insert(AX) -> true"}, u"abc", false},
      {"paste after a control of another class",
       Direct::NotAnEdit,
       Paste::Succeeds,
       {"[insert] try_direct_insert(AX) -> false", "[insert] falling back to clipboard paste (Cmd+V)",
        "[insert] paste_text_to_focused_inner returned Ok"},
       u"abc",
       false},
      {"paste after a hung control",
       Direct::Hung,
       Paste::Succeeds,
       {"[insert] try_direct_insert(AX) -> false", "[insert] falling back to clipboard paste (Cmd+V)",
        "[insert] paste_text_to_focused_inner returned Ok"},
       u"abc",
       false},
      {"typing when the clipboard is held",
       Direct::NotAnEdit,
       Paste::ClipboardHeld,
       {"[insert] try_direct_insert(AX) -> false", "[insert] falling back to clipboard paste (Cmd+V)",
        "[insert] paste failed: Access is denied. (0x80070005); trying unicode + System Events"},
       u"abc",
       true},
      {"typing when the text block cannot be locked",
       Direct::NotAnEdit,
       Paste::LockFails,
       {"[insert] try_direct_insert(AX) -> false", "[insert] falling back to clipboard paste (Cmd+V)",
        "[insert] paste failed: Failed to lock clipboard memory; trying unicode + System Events"},
       u"abc",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene scene;
    // The direct insert looks at the target's focused control; keys and pastes go to the
    // foreground thread's focus, which for this scene is a plain edit control.
    auto target = scene.system.add_application(u"Frame", c.direct == Direct::NotAnEdit ? u"Custom" : u"Edit");
    scene.system.make_edit(target.control);
    // The hung control does not answer the direct message, yet pasted text still arrives in it.
    if (c.direct == Direct::Hung) scene.system.set_hung(target.control, true);
    scene.system.set_foreground(target.window);
    if (c.paste == Paste::ClipboardHeld) scene.system.hold_clipboard_elsewhere(true);
    // The clipboard is empty here, so the snapshot locks nothing and the first lock is that of the
    // text block. With earlier text the fault would hit the snapshot and the paste would succeed.
    if (c.paste == Paste::LockFails) scene.system.inject({Op::Lock});

    ASSERT_TRUE(scene.insert("abc"));
    scene.clock.advance(milliseconds(1000));

    ASSERT_GE(scene.log.size(), c.last_lines.size());
    // Safe only after the length check above; a shorter log would put the start before its
    // beginning.
    std::vector<std::string> tail(scene.log.end() - static_cast<std::ptrdiff_t>(c.last_lines.size()), scene.log.end());
    EXPECT_EQ(tail, c.last_lines);
    // Exactly "abc": a method that delivered and then let the next one run would leave the text
    // twice.
    EXPECT_EQ(scene.system.edit_text(target.control), c.delivered);
    bool saw_unicode = false;
    for (const auto& batch : scene.system.input_batches())
      for (const KeyInput& record : batch) saw_unicode |= (record.flags & platform::kUnicodeKeyFlag) != 0;
    EXPECT_EQ(saw_unicode, c.typed);
  }
}

// The window's class decides how a terminal gets its text. Some take it as typed keys and never
// see the clipboard, others need Shift in the paste chord, and every other class gets the plain
// Control and V.
TEST(TerminalTargets, TakeThePasteKeyOfTheirClassOrTypedKeys) {
  enum class Way { ControlV, ControlShiftV, Typed };
  struct Case {
    std::u16string window_class;
    Way way;
  };
  // Near misses must not match: "xtermish" is not XTerm, and "stone" does not count as
  // "st-256color" for sharing its first letters.
  const Case cases[] = {
      {u"XTerm", Way::Typed},           {u"UXTerm", Way::Typed},          {u"URxvt", Way::Typed},
      {u"Lxterminal", Way::ControlShiftV}, {u"Gnome-terminal", Way::ControlShiftV}, {u"konsole", Way::ControlShiftV},
      {u"Xfce4-terminal", Way::ControlShiftV}, {u"Alacritty", Way::ControlShiftV}, {u"kitty", Way::ControlShiftV},
      {u"foot", Way::ControlShiftV},    {u"org.wezfurlong.wezterm", Way::ControlShiftV},
      {u"Tilix", Way::ControlShiftV},   {u"Terminator", Way::ControlShiftV}, {u"qterminal", Way::ControlShiftV},
      {u"st-256color", Way::ControlShiftV},
      // Not terminals, though their names come close.
      {u"Zenity", Way::ControlV},       {u"xtermish", Way::ControlV},     {u"stone", Way::ControlV},
      {u"", Way::ControlV},
  };
  using platform::kControlKey, platform::kKeyUpFlag, platform::kShiftKey, platform::kUnicodeKeyFlag, platform::kVKey;
  const std::vector<KeyInput> control_v = {
      {kControlKey, 0, 0}, {kVKey, 0, 0}, {kVKey, 0, kKeyUpFlag}, {kControlKey, 0, kKeyUpFlag}};
  // Keys are released in the reverse order of pressing, so both modifiers are down for the whole V
  // press.
  const std::vector<KeyInput> control_shift_v = {{kControlKey, 0, 0}, {kShiftKey, 0, 0},
                                                 {kVKey, 0, 0},       {kVKey, 0, kKeyUpFlag},
                                                 {kShiftKey, 0, kKeyUpFlag}, {kControlKey, 0, kKeyUpFlag}};
  const std::u16string text = u"a\u00FC\U0001F44B\r";  // "aü👋" and the line break as typed
  for (const Case& c : cases) {
    SCOPED_TRACE(platform::to_utf8(c.window_class));
    Scene scene;
    // The application has no separate control, so the direct insert fails on the window's own
    // class and the keys go to the window.
    auto terminal = scene.system.add_application(c.window_class);
    scene.system.set_foreground(terminal.window);
    scene.system.put_clipboard_text_from_elsewhere(u"the user's");

    ASSERT_TRUE(scene.insert("a\xC3\xBC\xF0\x9F\x91\x8B\n"));
    scene.clock.advance(milliseconds(1000));

    auto batches = scene.system.input_batches();
    // One batch in every case: the chord, or the five units as ten records, well below the 512 of
    // one call. A paste followed by typing would make two.
    ASSERT_EQ(batches.size(), 1u);
    switch (c.way) {
      case Way::ControlV: EXPECT_EQ(batches[0], control_v); break;
      case Way::ControlShiftV: EXPECT_EQ(batches[0], control_shift_v); break;
      case Way::Typed: {
        std::u16string typed;
        for (const KeyInput& record : batches[0]) {
          EXPECT_EQ(record.flags & kUnicodeKeyFlag, kUnicodeKeyFlag);
          // Taking only the key-down records counts each unit once; the scan field holds the unit.
          if (!(record.flags & kKeyUpFlag)) typed.push_back(static_cast<char16_t>(record.scan));
        }
        EXPECT_EQ(typed, text);
        // Nothing went through the clipboard: the user's text never left it.
        EXPECT_EQ(scene.system.clipboard_text(), u"the user's");
        break;
      }
    }
    if (c.way != Way::Typed) {
      // The same check as for typed text has another meaning here: the paste did replace the
      // clipboard and has put the earlier text back.
      EXPECT_EQ(scene.system.clipboard_text(), u"the user's");
    }
  }
}

// Dictated text is private, so the log may state its length but not its words.
TEST(InsertLog, LinesCarryTheByteLengthAndHandlesButNeverTheText) {
  struct Case {
    const char* name;
    bool external_edit;  // else: no window anywhere and the clipboard held
    std::vector<std::string> lines;
    std::vector<milliseconds> waits;
  };
  // Because handles repeat from scene to scene, this one can supply the number for the expected
  // lines before the real scenes exist.
  Scene probe;  // handles are given out in the same order in every scene
  auto first = probe.system.add_application(u"Frame", u"Edit").window;
  const std::string f = std::to_string(first);
  // The direct insert needs no wait beyond the activation. In the second case the paste fails
  // before its own waits, which leaves the 20 ms for the missing target.
  const Case cases[] = {
      {"direct insert into the foreground application",
       true,
       {"[insert] called: text_len=14, foreground_pid=Some(" + f + "), ax_trusted=true",
        "[insert] activating target_pid=" + f + " (was foreground=Some(" + f + "))",
        "[insert] target_handle_pid=" + f, "[insert] try_direct_insert(AX) -> true"},
       {milliseconds(120)}},
      {"nothing to insert into",
       false,
       {"[insert] called: text_len=14, foreground_pid=None, ax_trusted=true",
        "[insert] no external target resolved \u2014 paste may land nowhere", "[insert] target_handle_pid=0",
        "[insert] try_direct_insert(AX) -> false", "[insert] falling back to clipboard paste (Cmd+V)",
        "[insert] paste failed: Access is denied. (0x80070005); trying unicode + System Events"},
       {milliseconds(20)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene scene;
    // The application must be the first one added, as in the probe, to get the same handle.
    auto app = scene.system.add_application(u"Frame", u"Edit");
    scene.system.make_edit(app.control);
    if (c.external_edit) {
      scene.system.set_foreground(app.window);
    } else {
      scene.system.hold_clipboard_elsewhere(true);
    }
    // The literal is split because a hex escape takes all hex digits that follow, and the "c"
    // would be read as part of \xA9.
    ASSERT_TRUE(scene.insert("s\xC3\xA9" "cret words!"));  // 14 bytes, 13 characters
    EXPECT_EQ(scene.log, c.lines);
    EXPECT_EQ(scene.clock.sleeps(), c.waits);
    // The search skips the accented letter, so it also finds the text if the log had written that
    // letter in another form.
    for (const auto& line : scene.log) EXPECT_EQ(line.find("cret"), std::string::npos) << line;
  }
}

TEST(InsertLog, PasteThroughTheRememberedWindowWaitsForActivationRefocusAndRestore) {
  Scene scene;
  // The Custom class rules out the direct insert, so the run reaches the paste with its own waits.
  auto app = scene.system.add_application(u"Frame", u"Custom");
  (void)scene.foreground->last_foreground_window.write(app.window);
  scene.system.set_foreground(scene.handle("main"));
  // Empty text is no shortcut: it is activated, pasted and restored like any other.
  ASSERT_TRUE(scene.insert(""));
  EXPECT_EQ(scene.log.back(), "[insert] paste_text_to_focused_inner returned Ok");
  EXPECT_EQ(scene.log[0], "[insert] called: text_len=0, foreground_pid=" + some(scene.handle("main")) +
                              ", ax_trusted=true");
  // Activation, then the paste re-activates the window now in the foreground.
  EXPECT_EQ(scene.clock.sleeps(), (std::vector<milliseconds>{milliseconds(120), milliseconds(100), milliseconds(180)}));
  // The second call finds the same window because the first one made it the foreground; the main
  // window is no longer in front.
  EXPECT_EQ(scene.system.set_foreground_calls(), (std::vector<NativeWindowHandle>{app.window, app.window}));
}

// A paste-recent insertion that starts while another insertion waits for its restore must not
// take its snapshot of the other's dictated text.
TEST(InsertionLock, OverlappingInsertionsDeliverOneAfterTheOther) {
  Scene scene;
  auto app = scene.system.add_application(u"Frame", u"Custom");
  scene.system.make_edit(app.control);
  scene.system.set_foreground(app.window);
  scene.system.put_clipboard_text_from_elsewhere(u"user");

  // The mutex guards the two flags below, which carry the hand-over between the test's thread and
  // the first insertion.
  std::mutex mutex;
  std::condition_variable changed;
  bool first_waiting = false, release_first = false;
  std::atomic<bool> gated{false};
  std::thread::id first_thread;
  // Runs on the thread that sleeps, so blocking here holds the first insertion just before its
  // restore, with its text still on the clipboard.
  scene.clock.on_sleep([&](milliseconds duration) {
    // The duration is tested first, so that shorter waits do not use up the gate. The exchange
    // lets a single 180 ms wait block; the second insertion's passes, or it would hang.
    if (duration != milliseconds(180) || gated.exchange(true)) return;
    std::unique_lock lock(mutex);
    first_waiting = true;
    changed.notify_all();
    changed.wait(lock, [&] { return release_first; });
  });
  // The scene's log is one container without a lock of its own here, so both threads get a sink
  // that stores nothing.
  LogSink quiet = [](std::string_view) {};

  std::thread first([&] {
    // Written before the insertion starts and read by the test after the join, so it needs no
    // lock.
    first_thread = std::this_thread::get_id();
    (void)insert_text_to_focused_inner(*scene.app, "first", *scene.foreground, scene.platform, quiet);
  });
  {
    std::unique_lock lock(mutex);
    // The second insertion may start only once the first is stopped in its wait. The condition
    // covers both a wakeup without cause and a notification sent before this wait began.
    changed.wait(lock, [&] { return first_waiting; });
  }
  std::thread second([&] { (void)insert_text_to_focused_inner(*scene.app, "second", *scene.foreground, scene.platform, quiet); });
  // A real sleep, not one on the scene's clock. Serialised code passes however long it is; too
  // short a sleep could only let a broken lock go unnoticed.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // time enough for an unserialised second paste
  {
    std::lock_guard lock(mutex);
    // Set under the mutex, so the waiting thread cannot miss the change between its test and its
    // sleep.
    release_first = true;
  }
  changed.notify_all();
  first.join();
  second.join();

  auto events = scene.system.clipboard_events();
  // Everything from the first event of another thread onwards must belong to that thread. One
  // later event of the first insertion would mean that its restore ran inside the second's paste.
  auto first_of_second = std::find_if(events.begin(), events.end(), [&](const auto& e) { return e.thread != first_thread; });
  EXPECT_TRUE(std::all_of(first_of_second, events.end(), [&](const auto& e) { return e.thread != first_thread; }));
  // all_of is true for an empty range, so this makes sure that the second insertion used the
  // clipboard at all.
  EXPECT_NE(first_of_second, events.end());
  // Had the second insertion taken its snapshot during the first one's wait, it would have put
  // back "first" instead of the user's text.
  EXPECT_EQ(scene.system.clipboard_text(), u"user");
}

}  // namespace
}  // namespace quillo::insertion::testing
