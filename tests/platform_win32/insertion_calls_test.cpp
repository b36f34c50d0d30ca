// What the insertion's steps ask of the system, recorded at the Win32 calls themselves: Wine
// types a key-down without its key-up, ignores a clipboard mark's value and waits as long as a
// control takes, so only the calls' arguments show these rules.
#include <gtest/gtest.h>

#include <windows.h>

#include <ostream>
#include <string>
#include <vector>

#include "insertion/clipboard_paste.h"
#include "insertion/direct_insert.h"
#include "platform/win32/win32_system.h"
#include "tests/platform_win32/win32_scene.h"

namespace quillo::insertion {
namespace {

using platform::win32::Win32Calls;
using platform::win32::Win32System;

// One keyboard record as SendInput received it.
struct Key {
  DWORD type;
  WORD virtual_key, scan;
  DWORD flags, time;
  ULONG_PTR extra;
  // Every field takes part, so a stray scan code, time or extra value fails a test just as a wrong
  // key does.
  friend bool operator==(const Key&, const Key&) = default;
};

// gtest calls this when a comparison of keys fails. Key and scan codes print in hex, flags in
// decimal, to match the 4, 6, 0 and 2 used by the two helpers below.
void PrintTo(const Key& key, std::ostream* out) {
  *out << "{type " << key.type << ", vk 0x" << std::hex << key.virtual_key << ", scan 0x" << key.scan << ", flags "
       << std::dec << key.flags << ", time " << key.time << ", extra " << key.extra << "}";
}

// The unit travels in the scan field and the virtual key stays 0. Flag 4 is KEYEVENTF_UNICODE and
// 6 adds KEYEVENTF_KEYUP, so u'a' going down is vk 0, scan 0x61, flags 4.
Key unicode(WORD unit, bool up) { return {INPUT_KEYBOARD, 0, unit, up ? 6u : 4u, 0, 0}; }
// Here the code sits in the virtual-key field and the scan code stays 0; flags are 0 for down and
// 2 (KEYEVENTF_KEYUP) for up.
Key virtual_key(WORD key, bool up) { return {INPUT_KEYBOARD, key, 0, up ? 2u : 0u, 0, 0}; }

// A block as SetClipboardData received it: its format's name and its bytes.
struct Placed {
  std::u16string format;
  std::vector<std::uint8_t> bytes;
  friend bool operator==(const Placed&, const Placed&) = default;
};

void PrintTo(const Placed& placed, std::ostream* out) {
  *out << "{" << std::string(placed.format.begin(), placed.format.end()) << ":" << std::hex;
  // Without the cast a std::uint8_t would print as a character instead of a number.
  for (std::uint8_t byte : placed.bytes) *out << " " << static_cast<int>(byte);
  *out << std::dec << "}";
}

// Each list is in call order, but the lists are separate: the order between, say, an allocation
// and a placement is not kept.
struct Recorded {
  std::vector<std::vector<Key>> input_batches;
  // One entry per SendInput call, at the same index as its batch.
  std::vector<int> input_record_sizes;
  std::vector<std::pair<UINT, SIZE_T>> allocations;  // flags, bytes
  std::vector<Placed> placed;
  struct Message {
    HWND window;
    UINT message;
    WPARAM w;
    // Copied while the call runs, because the message carries only a pointer to the sender's text.
    std::u16string text;
    UINT flags, time_limit;
    bool asks_result;
  };
  std::vector<Message> messages;
};
// The recorders have the signatures of the Win32 functions, which leave no room for a context
// pointer, so they all write to this one record.
Recorded recorded;

// The keys are recorded, not typed: they would go to whatever has the focus.
UINT WINAPI record_send_input(UINT count, LPINPUT inputs, int size) {
  // Added before the loop, so the number of batches is the number of calls even if one brings no
  // records.
  std::vector<Key>& batch = recorded.input_batches.emplace_back();
  for (UINT i = 0; i < count; ++i) {
    // Read as keyboard input whatever the record's type says; the type is kept beside it, so
    // another kind of record fails the comparison.
    const KEYBDINPUT& key = inputs[i].ki;
    batch.push_back({inputs[i].type, key.wVk, key.wScan, key.dwFlags, key.time, key.dwExtraInfo});
  }
  recorded.input_record_sizes.push_back(size);
  // Reports every record as taken, which is how SendInput signals full success.
  return count;
}

// Keeps the size as it was asked for, before the system may round it up, and passes the call on
// because the clipboard needs a real block.
HGLOBAL WINAPI record_global_alloc(UINT flags, SIZE_T bytes) {
  recorded.allocations.emplace_back(flags, bytes);
  return ::GlobalAlloc(flags, bytes);
}

// Registered formats get their numbers at run time, so the tests compare names. CF_UNICODETEXT is
// predefined, and GetClipboardFormatNameW gives names only for registered formats, hence its own
// case.
std::u16string format_name(UINT format) {
  if (format == CF_UNICODETEXT) return u"CF_UNICODETEXT";
  wchar_t name[256];
  int length = ::GetClipboardFormatNameW(format, name, 256);
  return std::u16string(reinterpret_cast<const char16_t*>(name), static_cast<std::size_t>(length > 0 ? length : 0));
}

// The bytes are copied before the call goes on, because a successful SetClipboardData makes the
// block the system's. A block that cannot be locked is still recorded, with no bytes.
HANDLE WINAPI record_set_clipboard_data(UINT format, HANDLE block) {
  Placed placed{format_name(format), {}};
  if (const auto* bytes = static_cast<const std::uint8_t*>(::GlobalLock(block))) {
    // GlobalSize is the block's real size, which can be larger than the size requested.
    placed.bytes.assign(bytes, bytes + ::GlobalSize(block));
    ::GlobalUnlock(block);
  }
  recorded.placed.push_back(std::move(placed));
  return ::SetClipboardData(format, block);
}

LRESULT WINAPI record_send_message_timeout(HWND window, UINT message, WPARAM w, LPARAM l, UINT flags, UINT time_limit,
                                           PDWORD_PTR result) {
  // The last message parameter is read as zero-terminated UTF-16, so this recorder fits only
  // messages that carry such text, as EM_REPLACESEL does.
  recorded.messages.push_back(
      {window, message, w, reinterpret_cast<const char16_t*>(l), flags, time_limit, result != nullptr});
  return ::SendMessageTimeoutW(window, message, w, l, flags, time_limit, result);
}

// Empties the record and returns a set of calls with four of them replaced; the rest stay as a new
// Win32Calls has them.
Win32Calls recording_calls() {
  recorded = {};
  Win32Calls calls;
  calls.send_input = record_send_input;
  calls.global_alloc = record_global_alloc;
  calls.set_clipboard_data = record_set_clipboard_data;
  calls.send_message_timeout = record_send_message_timeout;
  return calls;
}

// Low byte first, then a zero unit at the end: "pasted" becomes 70 00 61 00 and so on, 14 bytes in
// all.
std::vector<std::uint8_t> utf16_bytes(std::u16string_view text) {
  std::vector<std::uint8_t> bytes;
  for (char16_t unit : text) {
    bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
  }
  bytes.insert(bytes.end(), {0, 0});
  return bytes;
}

TEST(Win32InsertionCalls, UnicodeTypingSendsEachUnitAsAKeyDownThenItsKeyUpAtMost512RecordsACall) {
  Win32System system(recording_calls());
  type_text_as_unicode_keys(system, "a\r\nb\xF0\x9F\x98\x80");
  std::vector<Key> expected;
  // The line break \r\n is typed as a single \r, and U+1F600 as its two surrogates, so the text
  // makes five units and ten records.
  for (WORD unit : {u'a', u'\r', u'b', char16_t{0xD83D}, char16_t{0xDE00}}) {
    expected.push_back(unicode(unit, false));
    expected.push_back(unicode(unit, true));
  }
  ASSERT_EQ(recorded.input_batches.size(), 1u);
  EXPECT_EQ(recorded.input_batches[0], expected);
  EXPECT_EQ(recorded.input_record_sizes, std::vector<int>{sizeof(INPUT)});

  // Called only to empty the record; the system already holds the recording functions, so the
  // result is not needed.
  recording_calls();
  // 257 units make 514 records: one full call of 512 and a second with the last unit's key-down
  // and key-up.
  type_text_as_unicode_keys(system, std::string(257, 'x'));
  ASSERT_EQ(recorded.input_batches.size(), 2u);
  EXPECT_EQ(recorded.input_batches[0].size(), 512u);
  EXPECT_EQ(recorded.input_batches[1], (std::vector<Key>{unicode(u'x', false), unicode(u'x', true)}));
}

TEST(Win32InsertionCalls, ThePasteSendsCtrlVWithItsKeyUpsAndMarksEachTextItPlacesWithThreeZeroValues) {
  // The earlier text goes in through a system without recorders, so the record holds only what the
  // paste itself does.
  Win32System plain;
  ASSERT_TRUE(set_clipboard_text(plain, "earlier"));
  Win32System system(recording_calls());
  platform::ManualClock clock;
  platform::Platform platform{system, system, system, clock};
  platform::ForegroundMemory foreground;
  ASSERT_TRUE(paste_text_to_focused_inner(platform, "pasted", foreground));

  ASSERT_EQ(recorded.input_batches.size(), 1u);
  // 0x11 is Ctrl and 0x56 is V. Ctrl goes down first and up last, so it is held for the whole of
  // V's stroke.
  EXPECT_EQ(recorded.input_batches[0], (std::vector<Key>{virtual_key(0x11, false), virtual_key(0x56, false),
                                                         virtual_key(0x56, true), virtual_key(0x11, true)}));
  EXPECT_EQ(recorded.input_record_sizes, std::vector<int>{sizeof(INPUT)});

  // The pasted text, then the earlier one put back; each followed by the three marks, each mark
  // a 32-bit zero ("not in history", "not to the cloud", "not for monitors").
  const std::vector<std::uint8_t> zero{0, 0, 0, 0};
  std::vector<Placed> expected{{u"CF_UNICODETEXT", utf16_bytes(u"pasted")}};
  for (std::u16string_view name : kExclusionFormats) expected.push_back({std::u16string(name), zero});
  expected.push_back({u"CF_UNICODETEXT", utf16_bytes(u"earlier")});
  for (std::u16string_view name : kExclusionFormats) expected.push_back({std::u16string(name), zero});
  // Stops the test on a wrong count, since index 4 is used below.
  ASSERT_EQ(recorded.placed.size(), expected.size());
  // The restored block is the snapshot's size, which the system may have rounded up.
  ASSERT_GE(recorded.placed[4].bytes.size(), expected[4].bytes.size());
  // Index 4 is the restored text, after the pasted text and its three marks. The size check above
  // ensures that this only cuts.
  recorded.placed[4].bytes.resize(expected[4].bytes.size());
  EXPECT_EQ(recorded.placed, expected);
  // SetClipboardData requires blocks allocated as moveable memory.
  for (const auto& [flags, bytes] : recorded.allocations) EXPECT_EQ(flags, static_cast<UINT>(GMEM_MOVEABLE));
  ASSERT_EQ(recorded.allocations.size(), 8u);
  EXPECT_EQ(recorded.allocations[0].second, 14u);  // six units and the zero
  // Indexes 0 and 4 are the two texts; the others are the marks, each a 32-bit value.
  for (std::size_t mark : {1, 2, 3, 5, 6, 7}) EXPECT_EQ(recorded.allocations[mark].second, 4u) << mark;
}

TEST(Win32InsertionCalls, TheDirectInsertAsksTheFocusedEditControlWithAnUndoableReplaceAbortIfHungAnd500ms) {
  platform::win32::testing::WindowThread target(u"Edit", u"");
  Win32System system(recording_calls());
  // The call is given the top window, yet the message must reach the focused control inside it,
  // with \n turned into the \r\n an edit control needs.
  EXPECT_TRUE(try_direct_insert(system, target.window(), "one\ntwo"));
  ASSERT_EQ(recorded.messages.size(), 1u);
  const Recorded::Message& sent = recorded.messages[0];
  EXPECT_EQ(reinterpret_cast<platform::NativeWindowHandle>(sent.window), target.control());
  EXPECT_EQ(sent.message, static_cast<UINT>(EM_REPLACESEL));
  // TRUE in this parameter lets the user undo the replacement.
  EXPECT_EQ(sent.w, static_cast<WPARAM>(TRUE));
  EXPECT_EQ(sent.text, u"one\r\ntwo");
  EXPECT_EQ(sent.flags, static_cast<UINT>(SMTO_ABORTIFHUNG));
  EXPECT_EQ(sent.time_limit, 500u);
  EXPECT_FALSE(sent.asks_result);
  // The recorder passed the message on, so the real control shows the text too.
  EXPECT_EQ(target.control_text(), u"one\r\ntwo");
}

}  // namespace
}  // namespace quillo::insertion
