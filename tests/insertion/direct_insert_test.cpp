/*
 * Tests the two ways of inserting text without the clipboard. The direct way goes from the target
 * window to its thread's focused control, checks the control's class name and sends one
 * replace-selection message with a time limit; it answers true or false without a reason. The
 * typing way turns the text into Unicode key records for whatever has the keyboard focus. Both
 * first reduce CR LF pairs to single line feeds, then expand these differently: CR LF for a
 * control, a lone CR for keys.
 */
#include "insertion/direct_insert.h"

#include <gtest/gtest.h>

#include "platform/utf16.h"
#include "scene.h"

namespace quillo::insertion::testing {
namespace {

using platform::Fault;
using platform::Op;

// The expected records for a text: each UTF-16 unit goes down and up before the next, with no
// virtual key and the unit in the scan field. "a" and an emoji are three units, hence six records.
std::vector<KeyInput> unicode_records(std::u16string_view units) {
  std::vector<KeyInput> records;
  for (char16_t unit : units) {
    records.push_back({0, unit, platform::kUnicodeKeyFlag});
    records.push_back({0, unit, platform::kUnicodeKeyFlag | platform::kKeyUpFlag});
  }
  return records;
}

// A control's class name and whether text may be sent to it directly.
struct ClassCase {
  std::u16string control_class;
  bool qualifies;
};

TEST(DirectInsert, ControlQualifiesByItsClassName) {
  // Together with the 119-unit prefix below this marks the cut exactly: 119 + 8 = 127 units still
  // hold all of "RichEdit", while after 127 units none of it is left.
  const std::u16string long_prefix(127, u'x');
  // "Edit" must be the whole name, so TEdit and EditBox fail, but "RichEdit" may stand anywhere in
  // it. Case is ignored for ASCII letters.
  const ClassCase cases[] = {
      {u"Edit", true},
      {u"edit", true},
      {u"EDIT", true},
      {u"RichEdit20W", true},
      {u"RICHEDIT50W", true},
      {u"MyRichEditor", true},
      {u"TEdit", false},
      {u"EditBox", false},
      {u"Chrome_WidgetWin_1", false},
      {u"\u00C9DIT", false},          // only ASCII letters are lower-cased
      {u"ED\u0130T", false},          // a dotted capital I is not an i
      {u"Edit\xD800", false},         // the unpaired surrogate decodes to U+FFFD
      {u"Rich\xDC00" u"Edit", false},
      {long_prefix + u"RichEdit", false},  // the name is cut to 127 units before the test
      {std::u16string(119, u'x') + u"RichEdit", true},
  };
  for (const ClassCase& c : cases) {
    SCOPED_TRACE(platform::to_utf8(c.control_class));
    Scene scene;
    auto app = scene.system.add_application(u"Notepad", c.control_class);
    // The caret stands between the two letters, so "aXb" proves that the text goes in at the
    // selection and does not replace the content.
    scene.system.make_edit(app.control, u"ab", 1, 1);

    EXPECT_EQ(try_direct_insert(scene.system, app.window, "X"), c.qualifies);
    EXPECT_EQ(scene.system.edit_text(app.control), c.qualifies ? u"aXb" : u"ab");
    // A control that does not qualify must get no message at all, since it could give the message
    // another meaning.
    EXPECT_EQ(scene.system.replace_selection_messages().size(), c.qualifies ? 1u : 0u);
  }
}

TEST(DirectInsert, FindsTheControlThroughTheTargetsThread) {
  struct Case {
    const char* name;
    bool thread_has_focus;
    bool focus_query_fails;
    bool target_is_edit;
    bool inserted;
  };
  const Case cases[] = {
      {"focus control of the thread", true, false, false, true},
      {"no focus window: the target itself", false, false, true, true},
      {"failed focus query: the target itself", true, true, true, true},
      {"failed focus query, target not an edit", true, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene scene;
    // The target's own class varies because the target is the fallback when the thread gives no
    // focused control.
    auto app = scene.system.add_application(c.target_is_edit ? u"Edit" : u"Frame", u"Edit");
    // Both windows can hold text, so text that lands in the wrong one shows up in the comparison
    // below.
    scene.system.make_edit(app.control);
    scene.system.make_edit(app.window);
    if (!c.thread_has_focus) scene.system.set_thread_focus(app.thread, 0);
    if (c.focus_query_fails) scene.system.inject({Op::FocusedControl});

    EXPECT_EQ(try_direct_insert(scene.system, app.window, "hi"), c.inserted);
    // The control is expected only if the thread has a focus and the query for it works; otherwise
    // the text belongs in the target itself, or nowhere if that is no edit.
    bool into_control = c.thread_has_focus && !c.focus_query_fails;
    EXPECT_EQ(scene.system.edit_text(into_control ? app.control : app.window), c.inserted ? u"hi" : u"");
  }
}

TEST(DirectInsert, NullTargetAnswersFalseWithoutSendingAnything) {
  Scene scene;
  EXPECT_FALSE(try_direct_insert(scene.system, 0, "text"));
  EXPECT_TRUE(scene.system.replace_selection_messages().empty());
}

TEST(DirectInsert, UnknownClassNameAnswersFalse) {
  Scene scene;
  auto app = scene.system.add_application(u"Frame", u"Edit");
  // The focused control really is an edit, but without its name this cannot be known, and the
  // answer is false.
  scene.system.inject({Op::ClassName});
  EXPECT_FALSE(try_direct_insert(scene.system, app.window, "text"));
  EXPECT_TRUE(scene.system.replace_selection_messages().empty());
}

TEST(DirectInsert, SlowOrHungControlGivesFalseWithinTheTimeLimit) {
  struct Case {
    const char* name;
    bool hung;
    milliseconds response;
    bool inserted;
    milliseconds waited;
  };
  // The limit is 500 ms. A control that needs 2000 ms costs the caller just those 500, and a
  // thread already known to hang costs nothing.
  const Case cases[] = {
      {"answers at once", false, milliseconds(0), true, milliseconds(0)},
      {"answers within the limit", false, milliseconds(499), true, milliseconds(499)},
      {"slower than the limit", false, milliseconds(2000), false, milliseconds(500)},
      {"hung thread", true, milliseconds(0), false, milliseconds(0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene scene;
    auto app = scene.system.add_application(u"Frame", u"RichEdit20W");
    scene.system.make_edit(app.control);
    scene.system.set_hung(app.control, c.hung);
    scene.system.set_response_time(app.control, c.response);

    EXPECT_EQ(try_direct_insert(scene.system, app.window, "x"), c.inserted);
    // The clock starts at zero in a new scene, so its reading is the time spent waiting for the
    // control.
    EXPECT_EQ(scene.clock.now(), c.waited);
  }
}

TEST(DirectInsert, FailedSendAnswersFalse) {
  Scene scene;
  auto app = scene.system.add_application(u"Frame", u"Edit");
  scene.system.make_edit(app.control, u"kept");
  scene.system.inject({Op::ReplaceSelection});
  EXPECT_FALSE(try_direct_insert(scene.system, app.window, "x"));
  EXPECT_EQ(scene.system.edit_text(app.control), u"kept");
}

TEST(LineBreaks, NormalizeTurnsOnlyPairsIntoLineFeeds) {
  // One pass from left to right: in "a\r\r\nb" the first CR stays and the pair becomes LF. The
  // result contains a new CR LF, which is not reduced again.
  const std::pair<std::string, std::string> cases[] = {
      {"a\r\nb", "a\nb"},     {"a\nb", "a\nb"},         {"a\rb", "a\rb"}, {"a\r\r\nb", "a\r\nb"},
      {"\r\n\r\n", "\n\n"},   {"a\n\rb", "a\n\rb"},     {"", ""},         {"end\r", "end\r"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(normalize_crlf(in), out) << in;
}

TEST(LineBreaks, DirectInsertSendsCrLfForEveryBreak) {
  // Reducing pairs first keeps them from growing: "a\r\nb\nc" becomes "a\nb\nc" and then
  // "a\r\nb\r\nc". Expanding at once would turn the first break into CR CR LF. A lone CR is not a
  // break and passes unchanged.
  const std::pair<std::string, std::u16string> cases[] = {
      {"a\r\nb\nc", u"a\r\nb\r\nc"},
      {"a\rb", u"a\rb"},
      {"x\r\r\n", u"x\r\r\n"},
      {"\n", u"\r\n"},
      {"", u""},
  };
  for (const auto& [text, sent] : cases) {
    SCOPED_TRACE(text);
    Scene scene;
    auto app = scene.system.add_application(u"Frame", u"Edit");
    scene.system.make_edit(app.control);
    // Empty text also succeeds and sends one message that holds just the terminator.
    ASSERT_TRUE(try_direct_insert(scene.system, app.window, text));
    ASSERT_EQ(scene.system.replace_selection_messages().size(), 1u);
    // The message's text must end in a zero unit, because the receiving control gets no length.
    EXPECT_EQ(scene.system.replace_selection_messages()[0], sent + u'\0');
    EXPECT_EQ(scene.system.edit_text(app.control), sent);
  }
}

TEST(LineBreaks, TypingSendsOneCarriageReturnForEveryBreak) {
  // For "x\r\r\n" the pair becomes LF and then CR, next to the CR that was already there, so two
  // are typed.
  const std::pair<std::string, std::u16string> cases[] = {
      {"a\r\nb\nc", u"a\rb\rc"},
      {"a\rb", u"a\rb"},
      {"x\r\r\n", u"x\r\r"},
  };
  for (const auto& [text, typed] : cases) {
    SCOPED_TRACE(text);
    Scene scene;
    type_text_as_unicode_keys(scene.system, text);
    ASSERT_EQ(scene.system.input_batches().size(), 1u);
    EXPECT_EQ(scene.system.input_batches()[0], unicode_records(typed));
  }
}

TEST(UnicodeTyping, SendsAtMost512RecordsPerCall) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::size_t> batch_sizes;
  };
  // A unit takes two records, so 256 units fill one call of 512 and the 257th goes into a second
  // call with 2. The limit counts records, not characters: one emoji takes four.
  const Case cases[] = {
      {"empty text: no call", "", {}},
      {"256 units: one call", std::string(256, 'a'), {512}},
      {"257 units: two calls", std::string(257, 'a'), {512, 2}},
      {"an emoji: two surrogates", "\xF0\x9F\x98\x80", {4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene scene;
    type_text_as_unicode_keys(scene.system, c.text);
    std::vector<std::size_t> sizes;
    for (const auto& batch : scene.system.input_batches()) sizes.push_back(batch.size());
    EXPECT_EQ(sizes, c.batch_sizes);
  }
}

TEST(UnicodeTyping, SurrogatesGoDownAndUpOneAfterTheOther) {
  Scene scene;
  type_text_as_unicode_keys(scene.system, "a\xF0\x9F\x98\x80");
  ASSERT_EQ(scene.system.input_batches().size(), 1u);
  // The high surrogate is released before the low one is pressed; the pair is not held down
  // together.
  EXPECT_EQ(scene.system.input_batches()[0], unicode_records(u"a\xD83D\xDE00"));
}

TEST(UnicodeTyping, KeysLandWhereTheKeyboardFocusIs) {
  Scene scene;
  auto app = scene.system.add_application(u"Frame", u"Edit");
  // The caret sits between the brackets, which shows where the typed text lands.
  scene.system.make_edit(app.control, u"[]", 1, 1);
  scene.system.set_foreground(app.window);
  type_text_as_unicode_keys(scene.system, "h\xC3\xA9llo \xF0\x9F\x98\x80");
  EXPECT_EQ(scene.system.edit_text(app.control), u"[h\u00E9llo \xD83D\xDE00]");

  // A browser window without a focus control takes the keys itself.
  auto browser = scene.system.add_application(u"Chrome_WidgetWin_1");
  scene.system.set_foreground(browser.window);
  type_text_as_unicode_keys(scene.system, "ok\n");
  // The line feed arrives as a carriage return, which is what the Enter key produces.
  EXPECT_EQ(scene.system.received_text(browser.window), u"ok\r");
  // The first application's text is unchanged, as keys follow the foreground window and not an
  // earlier target.
  EXPECT_EQ(scene.system.edit_text(app.control), u"[h\u00E9llo \xD83D\xDE00]");
}

}  // namespace
}  // namespace quillo::insertion::testing
