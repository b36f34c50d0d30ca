/*
 * Pastes dictated text through an in-memory system and checks the clipboard's bytes, the keys sent
 * and the waits between them. A typical test builds a scene with an edit control in the
 * foreground, fills the clipboard as another program would, may inject a failure, pastes, and then
 * inspects the scene. The order the tests pin down is: snapshot the earlier text, place the new
 * text with its exclusion formats, bring the target forward, wait, send the keys, wait again,
 * restore the snapshot. The snapshot and restore steps are also called on their own, because the
 * paste hides their failures.
 */
#include "insertion/clipboard_paste.h"

#include <gtest/gtest.h>

#include "scene.h"

namespace quillo::insertion::testing {
namespace {

using platform::Fault;
using platform::kUnicodeTextFormat;
using platform::Op;

constexpr platform::ClipboardFormat kBitmapFormat = 2;
const std::vector<std::uint8_t> kPicture = {1, 2, 3, 4, 5};
const std::vector<std::uint8_t> kZero4 = {0, 0, 0, 0};
// Control goes down before V and comes up after it, so the modifier is held for the whole V press.
const std::vector<KeyInput> kPasteKeys = {
    {0x11, 0, 0}, {0x56, 0, 0}, {0x56, 0, platform::kKeyUpFlag}, {0x11, 0, platform::kKeyUpFlag}};

// The bytes another program's Unicode text block holds: the text, a zero unit and the slack.
std::vector<std::uint8_t> block_bytes(std::u16string_view text, std::size_t slack) {
  std::vector<std::uint8_t> bytes;
  for (char16_t unit : text) {
    // Low byte first, as Windows stores UTF-16: the unit 0xD83D becomes 3D D8.
    bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
  }
  bytes.insert(bytes.end(), {0, 0});
  // The filler is not zero, so a copy that stops at the terminator cannot pass for a copy of the
  // whole block. "before" with a slack of 6 gives 12 + 2 + 6 = 20 bytes.
  bytes.insert(bytes.end(), slack, 0xAB);
  return bytes;
}

// The base class is built first, so the edit control can be created and put in the foreground by a
// member initializer. A test that needs another foreground changes it afterwards.
struct PasteScene : Scene {
  MemorySystem::AppWindows target = foreground_edit();

  // Another program's text with slack bytes, and a picture beside it.
  void user_clipboard() {
    // Text goes in first and the picture second; the failure test expects the untouched clipboard
    // to list its formats in this order.
    system.put_clipboard_text_from_elsewhere(u"before", 6);
    system.put_clipboard_format_from_elsewhere(kBitmapFormat, kPicture);
  }

  // The expected format list after a write by the program. It is compared as a vector, so the
  // order counts too: text first, then the exclusion formats in the order of their table.
  std::vector<platform::ClipboardFormat> text_with_exclusions() {
    std::vector<platform::ClipboardFormat> formats = {kUnicodeTextFormat};
    for (auto name : kExclusionFormats) formats.push_back(system.format_id(name));
    return formats;
  }

  Status paste(std::string_view text) { return paste_text_to_focused_inner(platform, text, *foreground); }
};

TEST(ClipboardPaste, PastesAndPutsTheEarlierTextBackByteForByte) {
  PasteScene scene;
  scene.user_clipboard();

  // The four UTF-8 bytes of the emoji must arrive as one surrogate pair, D83D DE00.
  ASSERT_TRUE(scene.paste("dictated \xF0\x9F\x98\x80"));

  EXPECT_EQ(scene.system.edit_text(scene.target.control), u"dictated \xD83D\xDE00");
  // One batch with all four records: the chord is sent in a single call, not key by key.
  EXPECT_EQ(scene.system.input_batches(), std::vector<std::vector<KeyInput>>{kPasteKeys});
  // The first wait follows the activation of the target, the second gives it time to read the
  // clipboard before the restore.
  EXPECT_EQ(scene.clock.sleeps(), (std::vector<milliseconds>{milliseconds(100), milliseconds(180)}));
  // The earlier text with its slack, marked like every write of the program; the picture is gone.
  EXPECT_EQ(scene.system.clipboard_formats(), scene.text_with_exclusions());
  // All 20 bytes come back, not just the 14 that hold the text and its terminator.
  EXPECT_EQ(scene.system.clipboard_bytes(kUnicodeTextFormat), block_bytes(u"before", 6));
  for (auto name : kExclusionFormats) EXPECT_EQ(scene.system.clipboard_bytes(scene.system.format_id(name)), kZero4);
  EXPECT_FALSE(scene.system.clipboard_open());
  // Blocks handed to the clipboard do not count here, since it still holds the text and three
  // exclusion blocks. A nonzero count would be a block that was neither handed over nor freed.
  EXPECT_EQ(scene.system.live_blocks(), 0u);
}

TEST(ClipboardPaste, DictatedTextIsMarkedWhileItIsOnTheClipboard) {
  PasteScene scene;
  scene.user_clipboard();
  std::optional<std::vector<std::uint8_t>> during;
  std::vector<platform::ClipboardFormat> formats_during;
  // The hook runs in both waits and the later one overwrites the earlier, so the values kept are
  // those seen just before the restore.
  scene.clock.on_sleep([&](milliseconds) {
    during = scene.system.clipboard_bytes(kUnicodeTextFormat);
    formats_during = scene.system.clipboard_formats();
  });

  ASSERT_TRUE(scene.paste("hi"));
  // No slack on the program's own block: 68 00 69 00 and the zero unit, six bytes.
  EXPECT_EQ(during, block_bytes(u"hi", 0));
  EXPECT_EQ(formats_during, scene.text_with_exclusions());
}

TEST(ClipboardPaste, LargerBlocksThanAskedAreWrittenOnlyUpToTheText) {
  PasteScene scene;
  // Every block now comes back 8 bytes larger than requested, so code that trusts the block's size
  // instead of the text's length would write past the terminator.
  scene.system.set_allocation_slack(8);
  ASSERT_TRUE(scene.paste("hi"));
  auto bytes = scene.system.clipboard_bytes(kUnicodeTextFormat);
  ASSERT_EQ(bytes->size(), 6u + 8u);
  // Six bytes are the text and its zero unit. The other eight are left uncompared because the
  // paste does not define them.
  EXPECT_EQ(std::vector<std::uint8_t>(bytes->begin(), bytes->begin() + 6), block_bytes(u"hi", 0));
  EXPECT_EQ(scene.system.edit_text(scene.target.control), u"hi");
}

TEST(ClipboardPaste, WithoutEarlierTextTheDictatedTextStays) {
  PasteScene scene;
  // A picture alone gives no snapshot. Placing the text empties the clipboard, so the picture is
  // lost and there is nothing to restore over the dictated text.
  scene.system.put_clipboard_format_from_elsewhere(kBitmapFormat, kPicture);
  ASSERT_TRUE(scene.paste("dictated"));
  EXPECT_EQ(scene.system.clipboard_text(), u"dictated");
  EXPECT_EQ(scene.system.clipboard_formats(), scene.text_with_exclusions());
}

// Empty text is no special case: the block still needs its terminator, and the keys are still
// sent. The clipboard was empty before, so nothing is restored and the two bytes can be read
// afterwards.
TEST(ClipboardPaste, EmptyTextPlacesTwoZeroBytesAndStillPastes) {
  PasteScene scene;
  ASSERT_TRUE(scene.paste(""));
  EXPECT_EQ(scene.system.clipboard_bytes(kUnicodeTextFormat), (std::vector<std::uint8_t>{0, 0}));
  EXPECT_EQ(scene.system.input_batches(), std::vector<std::vector<KeyInput>>{kPasteKeys});
}

TEST(ClipboardPaste, TargetReadingAfterTheRestoreGetsTheEarlierText) {
  PasteScene scene;
  scene.user_clipboard();
  // The target reads 250 ms after the keys, but the restore comes after 180 ms. The further 100 ms
  // bring the clock to 280 ms, past the read, which therefore finds "before". The fixed wait is a
  // limit on how slow a target may be.
  scene.system.set_paste_delay(milliseconds(250));
  ASSERT_TRUE(scene.paste("dictated"));
  scene.clock.advance(milliseconds(100));
  EXPECT_EQ(scene.system.edit_text(scene.target.control), u"before");
}

// The window in the foreground is preferred, then the remembered one. With neither, nothing is
// activated and the wait drops to 20 ms, yet the keys are still sent.
TEST(ClipboardPaste, RefocusesTheForegroundOrTheRememberedWindow) {
  struct Case {
    const char* name;
    bool foreground;
    bool remembered;
    bool broken_lock;
    bool activates_target;
    milliseconds refocus_wait;
  };
  const Case cases[] = {
      {"foreground window", true, false, false, true, milliseconds(100)},
      {"no foreground: the remembered window", false, true, false, true, milliseconds(100)},
      {"neither", false, false, false, false, milliseconds(20)},
      {"no foreground, broken lock", false, true, true, false, milliseconds(20)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PasteScene scene;
    if (!c.foreground) scene.system.set_foreground(0);
    if (c.remembered) (void)scene.foreground->last_foreground_window.write(scene.target.window);
    // A lock that cannot be taken counts as nothing remembered and does not fail the paste.
    if (c.broken_lock) scene.foreground->last_foreground_window.break_lock();

    ASSERT_TRUE(scene.paste("x"));
    EXPECT_EQ(scene.system.set_foreground_calls(),
              c.activates_target ? std::vector<platform::NativeWindowHandle>{scene.target.window}
                                 : std::vector<platform::NativeWindowHandle>{});
    EXPECT_EQ(scene.clock.sleeps(), (std::vector<milliseconds>{c.refocus_wait, milliseconds(180)}));
    EXPECT_EQ(scene.system.input_batches().size(), 1u);
  }
}

// Each step of placing the text, made to fail once.
TEST(ClipboardPaste, FailedStepReportsItsTextClosesTheClipboardAndKeepsTheUsersText) {
  struct Case {
    const char* step;
    Fault fault;
    std::string error;
    bool emptied;  // the step comes after the clipboard was emptied
  };
  // The first number in a fault is how many calls of that operation pass before one fails.
  // {Op::Lock, 1} spares the snapshot's lock and hits the text block; {Op::Lock, 2} hits the first
  // exclusion block. The snapshot sets no data, so SetClipboardData counts from the text block.
  // System errors show 0x80070000 plus the Win32 code, so 8 reads 0x80070008; lock failures have
  // fixed sentences of their own.
  const Case cases[] = {
      // The snapshot makes the first open and close; placing the text makes the second.
      {"open", {Op::OpenClipboard, 1}, "Access is denied. (0x80070005)", false},
      {"empty", {Op::EmptyClipboard}, "Access is denied. (0x80070005)", false},
      {"allocate the text block",
       {Op::Allocate, 0, 1, platform::kErrorNotEnoughMemory},
       "Not enough memory resources are available to process this command. (0x80070008)",
       true},
      {"lock the text block", {Op::Lock, 1}, "Failed to lock clipboard memory", true},
      {"place the text block", {Op::SetClipboardData}, "Access is denied. (0x80070005)", true},
      {"allocate an exclusion block",
       {Op::Allocate, 1, 1, platform::kErrorNotEnoughMemory},
       "Not enough memory resources are available to process this command. (0x80070008)",
       true},
      {"lock an exclusion block", {Op::Lock, 2}, "Failed to lock clipboard metadata memory", true},
      {"place an exclusion block", {Op::SetClipboardData, 1}, "Access is denied. (0x80070005)", true},
      {"close", {Op::CloseClipboard, 1, 1, platform::kErrorClipboardNotOpen},
       "Thread does not have a clipboard open. (0x8007058A)", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    PasteScene scene;
    scene.user_clipboard();
    scene.system.inject(c.fault);

    Status pasted = scene.paste("dictated");

    ASSERT_FALSE(pasted);
    EXPECT_EQ(pasted.error(), c.error);
    EXPECT_FALSE(scene.system.clipboard_open());
    // The slack is compared as well, so a restore that rebuilt the block from the decoded text
    // would fail here.
    EXPECT_EQ(scene.system.clipboard_bytes(kUnicodeTextFormat), block_bytes(u"before", 6));
    // Before the clipboard was emptied nothing of it changed; afterwards the text is put back.
    EXPECT_EQ(scene.system.clipboard_formats(),
              (c.emptied ? scene.text_with_exclusions()
                         : std::vector<platform::ClipboardFormat>{kUnicodeTextFormat, kBitmapFormat}));
    // Placing the text comes before the activation, the waits and the keys. A failed paste has
    // thus delivered nothing, and a caller can try another method without inserting the text
    // twice.
    EXPECT_TRUE(scene.system.input_batches().empty());
    EXPECT_TRUE(scene.system.set_foreground_calls().empty());
    EXPECT_TRUE(scene.clock.sleeps().empty());
    EXPECT_EQ(scene.system.live_blocks(), 0u);
  }
}

TEST(ClipboardPaste, ClipboardHeldByAnotherProgramFailsAtOnce) {
  PasteScene scene;
  scene.user_clipboard();
  // Unlike an injected fault this lasts, so the snapshot cannot open the clipboard either. That
  // first failure is silent; the reported one comes from placing the text.
  scene.system.hold_clipboard_elsewhere(true);

  Status pasted = scene.paste("dictated");
  ASSERT_FALSE(pasted);
  EXPECT_EQ(pasted.error(), "Access is denied. (0x80070005)");
  EXPECT_EQ(scene.system.clipboard_text(), u"before");
  EXPECT_TRUE(scene.system.input_batches().empty());
}

TEST(ClipboardPaste, FailedRestoreIsDroppedAndThePasteSucceeds) {
  PasteScene scene;
  scene.user_clipboard();
  // Locks: the snapshot, the text, three exclusion blocks; the sixth is the restore's.
  scene.system.inject({Op::Lock, 5});
  // The keys have already gone out when the restore fails, so an error here would make a caller
  // insert the text again.
  ASSERT_TRUE(scene.paste("dictated"));
  EXPECT_EQ(scene.system.clipboard_open(), false);
  // The block whose lock failed must be freed by the restore, as the clipboard never took it over.
  EXPECT_EQ(scene.system.live_blocks(), 0u);
}

TEST(ClipboardPaste, UnregisteredExclusionFormatIsSkipped) {
  PasteScene scene;
  // The format without an id is left out, while the ones before and after it are still placed.
  scene.system.inject({Op::RegisterFormat, 1});  // the second name
  ASSERT_TRUE(scene.paste("dictated"));
  EXPECT_EQ(scene.system.clipboard_formats(),
            (std::vector<platform::ClipboardFormat>{kUnicodeTextFormat,
                                                    scene.system.format_id(kExclusionFormats[0]),
                                                    scene.system.format_id(kExclusionFormats[2])}));
}

TEST(ClipboardSnapshot, GivesNothingWhenTheTextCannotBeRead) {
  struct Case {
    const char* name;
    std::optional<Fault> fault;
    bool has_text;
    bool taken;
  };
  // A failure before the bytes are copied gives no snapshot. Unlock and close come after the copy,
  // so their failures leave a valid result.
  const Case cases[] = {
      {"whole block with slack", {}, true, true},
      {"clipboard cannot be opened", Fault{Op::OpenClipboard}, true, false},
      {"no Unicode text", {}, false, false},
      {"data cannot be read", Fault{Op::ClipboardData}, true, false},
      {"block reports size 0", Fault{Op::BlockSize}, true, false},
      {"block cannot be locked", Fault{Op::Lock}, true, false},
      {"failed unlock is ignored", Fault{Op::Unlock}, true, true},
      {"failed close is ignored", Fault{Op::CloseClipboard}, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene scene;
    if (c.has_text) scene.system.put_clipboard_text_from_elsewhere(u"saved", 3);
    if (c.fault) scene.system.inject(*c.fault);
    auto snapshot = snapshot_clipboard_text(scene.system);
    // "saved" with a slack of 3 makes 10 + 2 + 3 = 15 bytes: the length comes from the block's
    // size, not from the terminator.
    EXPECT_EQ(snapshot, c.taken ? std::make_optional(block_bytes(u"saved", 3)) : std::nullopt);
    // After a failed close the clipboard may still be open, so that case is exempt.
    if (!c.fault || c.fault->op != Op::CloseClipboard) {
      EXPECT_FALSE(scene.system.clipboard_open());
    }
  }
}

TEST(ClipboardRestore, PutsBackTheSnapshotsBytesOrReportsTheLock) {
  Scene scene;
  auto bytes = block_bytes(u"old", 4);
  ASSERT_TRUE(restore_clipboard_text(scene.system, bytes));
  EXPECT_EQ(scene.system.clipboard_bytes(kUnicodeTextFormat), bytes);

  // An unchanged event count shows that an empty snapshot does not touch the clipboard, which
  // would otherwise be emptied.
  std::size_t calls_before = scene.system.clipboard_events().size();
  ASSERT_TRUE(restore_clipboard_text(scene.system, {}));  // nothing to put back: the clipboard is not opened
  EXPECT_EQ(scene.system.clipboard_events().size(), calls_before);

  // Called directly, the restore does report its failure; dropping it is the paste's decision.
  scene.system.inject({Op::Lock});
  Status failed = restore_clipboard_text(scene.system, bytes);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "Failed to lock clipboard restore memory");
  EXPECT_FALSE(scene.system.clipboard_open());
}

TEST(ClipboardHistory, FormatIdZeroIsSkipped) {
  Scene scene;
  // Data can be set only while the clipboard is open, so the test opens it itself.
  ASSERT_TRUE(scene.system.open());
  // Zero is what Windows returns when a format name cannot be registered. Skipping it counts as
  // success, so one missing format does not fail a paste.
  EXPECT_TRUE(set_clipboard_format_zero(scene.system, 0));
  EXPECT_TRUE(scene.system.clipboard_formats().empty());
  (void)scene.system.close();
}

}  // namespace
}  // namespace quillo::insertion::testing
