/*
 * Checks how key records become X keysyms and press, release or type actions, without opening a
 * display. The character tests build records with unicode_records, pass them through key_actions
 * and reduce the result to keysyms with typed. The pending optional carries half a surrogate pair
 * from one call to the next, so calls that belong to one stream of text must share it.
 */
#include "platform/x11/x11_keys.h"

#include <gtest/gtest.h>

namespace quillo::platform::x11 {
namespace {

struct KeysymCase {
  char32_t code_point;
  Keysym keysym;
};

TEST(X11Keys, CodePointsMapToTheKeysymsThatTypeThem) {
  // An expected keysym of 0 means that nothing types the code point. Latin-1 characters keep their
  // own number, while those above it are 0x01000000 plus the code point, so 東 (U+6771) becomes
  // 0x01006771.
  const KeysymCase cases[] = {
      {U'a', 'a'},          {U'Z', 'Z'},          {U' ', ' '},          {U'~', '~'},  // ASCII
      {U'\t', 0xff09},      {U'\r', 0xff0d},      {U'\n', 0xff0d},      {U'\b', 0xff08},
      {0x1B, 0xff1b},       {0x7F, 0xffff},                                           // keys of their own
      {0x01, 0},            {0x1F, 0},            {0x85, 0},            {0x9F, 0},    // other controls
      {U'\u00A0', 0xA0},    {U'ü', 0xFC},         {U'ß', 0xDF},         {U'ÿ', 0xFF},  // Latin-1
      {U'Ā', 0x01000100},   {U'東', 0x01006771},  {U'\uFFFD', 0x0100FFFD},             // BMP
      {U'👋', 0x0101F44B},  {0x10FFFF, 0x0110FFFF},                                   // astral
      {0xD800, 0},          {0xDFFF, 0},          {0x110000, 0},                          // not characters
  };
  for (const KeysymCase& c : cases)
    EXPECT_EQ(keysym_for_code_point(c.code_point), c.keysym) << "U+" << std::hex << std::uint32_t(c.code_point);
}

// Gives a key-down and a key-up for each UTF-16 unit, so 👋, a surrogate pair, becomes four
// records.
std::vector<KeyInput> unicode_records(std::u16string_view units) {
  std::vector<KeyInput> records;
  for (char16_t unit : units) {
    records.push_back({0, unit, kUnicodeKeyFlag});
    records.push_back({0, unit, kUnicodeKeyFlag | kKeyUpFlag});
  }
  return records;
}

std::vector<Keysym> typed(const std::vector<KeyAction>& actions) {
  std::vector<Keysym> keysyms;
  for (const KeyAction& action : actions) {
    // EXPECT rather than ASSERT, because ASSERT needs a function that returns void.
    EXPECT_EQ(action.kind, KeyAction::Kind::Type);
    keysyms.push_back(action.keysym);
  }
  return keysyms;
}

TEST(X11Keys, UnicodeRecordsTypeOneCodePointPerKeyDown) {
  std::optional<char16_t> pending;
  EXPECT_EQ(typed(key_actions(unicode_records(u"Gü東\r👋"), pending)),
            (std::vector<Keysym>{'G', 0xFC, 0x01006771, 0xff0d, 0x0101F44B}));
  EXPECT_FALSE(pending);
}

TEST(X11Keys, ASurrogatePairSplitBetweenTwoCallsStillTypesOneCodePoint) {
  std::u16string wave = u"👋";
  std::optional<char16_t> pending;
  // Four records go in but one action comes out: "a" is typed, and the high half waits in pending.
  EXPECT_TRUE(key_actions(unicode_records(u"a" + wave.substr(0, 1)), pending).size() == 1);
  EXPECT_TRUE(pending);
  EXPECT_EQ(typed(key_actions(unicode_records(wave.substr(1) + u"b"), pending)),
            (std::vector<Keysym>{0x0101F44B, 'b'}));
}

TEST(X11Keys, UnpairedSurrogatesTypeTheReplacementCharacter) {
  std::optional<char16_t> pending;
  // The low half has no high half before it, and the high half is followed by "b". Each becomes
  // U+FFFD, keysym 0x0100FFFD, and the letters around them survive.
  std::u16string lone_low(1, char16_t(0xDC00)), lone_high(1, char16_t(0xD83D));
  EXPECT_EQ(typed(key_actions(unicode_records(lone_low + u"a" + lone_high + u"b"), pending)),
            (std::vector<Keysym>{0x0100FFFD, 'a', 0x0100FFFD, 'b'}));
}

TEST(X11Keys, ThePasteKeysPressAndReleaseControlAndV) {
  const KeyInput paste[] = {{kControlKey, 0, 0}, {kVKey, 0, 0}, {kVKey, 0, kKeyUpFlag}, {kControlKey, 0, kKeyUpFlag}};
  std::optional<char16_t> pending;
  using K = KeyAction::Kind;
  // The order is part of the check: V has to go down and up while Control is held.
  EXPECT_EQ(key_actions(paste, pending),
            (std::vector<KeyAction>{{K::Press, 0xffe3}, {K::Press, 'v'}, {K::Release, 'v'}, {K::Release, 0xffe3}}));
  // A key without a translation gives no action at all.
  const KeyInput unknown[] = {{0xFF, 0, 0}};
  EXPECT_TRUE(key_actions(unknown, pending).empty());
}

}  // namespace
}  // namespace quillo::platform::x11
