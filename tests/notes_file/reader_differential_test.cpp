// The notes.json reader against the reader it replaced (reference_reader.h), over generated
// files: notes with every field kind, nulls and wrong types, every escape form, surrogate pairs,
// unknown keys (some spelled with escapes, some repeated) holding deep values, white space of
// every kind; and damaged copies of each (cut short, a byte changed, dropped or added, broken
// UTF-8). For each text both readers give the same notes or exactly the same error text.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "notes_file/note_json.h"
#include "reference_reader.h"

namespace quillo::notes_file {
namespace {

// Writes notes.json-like texts in every form the JSON grammar allows, mostly valid.
class NotesTextMaker {
 public:
  explicit NotesTextMaker(unsigned seed) : random_(seed) {}

  // A clean file holds only what the store accepts; the others fail now and then.
  std::string file(int notes, bool clean = false) {
    clean_ = clean;
    noisy_ = chance(2);
    std::string out = space() + "[";
    for (int i = 0; i < notes; ++i) {
      if (i) out += "," + space();
      out += space() + note();
    }
    return out + space() + "]" + space();
  }

 private:
  bool chance(int one_in) { return std::uniform_int_distribution<int>(0, one_in - 1)(random_) == 0; }
  template <class T>
  const T& pick(const std::vector<T>& items) {
    return items[std::uniform_int_distribution<std::size_t>(0, items.size() - 1)(random_)];
  }

  std::string space() {
    if (!noisy_) return chance(3) ? "\n  " : "";
    return pick<std::string>({"", "", " ", "\n    ", "\t", "\r\n", " \n\t "});
  }

  // A text of words, accents, symbols beyond the BMP, quotes, backslashes and control characters.
  std::string content() {
    static const std::vector<std::string> pieces{"meeting ", "Tea ",  "é",  "☕",   "😀",  "中文", "\n",
                                                  "\t",       "\"",    "\\", "/",    "\x01", "\x1f", "\x7f",
                                                  "\r\n",     "naïve", " ",  "\xc2\xa0", "𝄞"};
    std::string text;
    int count = std::uniform_int_distribution<int>(0, 12)(random_);
    for (int i = 0; i < count; ++i) text += pick(pieces);
    return text;
  }

  static void hex4(std::string& out, unsigned value, bool upper) {
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += digits[(value >> shift) & 0xF];
  }

  // The text as a JSON string, each character raw or escaped at random (where JSON allows).
  std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size();) {
      auto lead = static_cast<unsigned char>(text[i]);
      std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
      unsigned cp = length == 1 ? lead : lead & (0xFF >> (length + 1));
      for (std::size_t k = 1; k < length; ++k) cp = cp << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3F);
      bool upper = chance(2);
      if (cp == '"' || cp == '\\' || cp < 0x20) {
        const char* short_form = cp == '"' ? "\\\"" : cp == '\\' ? "\\\\" : cp == '\n' ? "\\n" : cp == '\t' ? "\\t"
                               : cp == '\r' ? "\\r" : cp == '\b' ? "\\b" : cp == '\f' ? "\\f" : nullptr;
        if (short_form && !chance(4)) out += short_form;
        else hex4(out, cp, upper);
      } else if (cp == '/' && chance(2)) {
        out += "\\/";
      } else if (chance(5)) {
        if (cp >= 0x10000) {
          hex4(out, 0xD800 + ((cp - 0x10000) >> 10), upper);
          hex4(out, 0xDC00 + ((cp - 0x10000) & 0x3FF), upper);
        } else {
          hex4(out, cp, upper);
        }
      } else {
        out.append(text, i, length);
      }
      i += length;
    }
    return out + "\"";
  }

  // A key as written, sometimes with escapes: "\u0069d" is the key id.
  std::string key(const std::string& name) { return chance(15) ? quoted_all_escaped(name) : "\"" + name + "\""; }
  std::string quoted_all_escaped(const std::string& name) {
    std::string out = "\"";
    for (char c : name) hex4(out, static_cast<unsigned char>(c), chance(2));
    return out + "\"";
  }

  std::string time() {
    if (!clean_ && chance(25)) return pick<std::string>({"-1", "1.5", "18446744073709551616", "\"5\"", "1e3", "01", "null", "-0"});
    return pick<std::string>({"0", "1", "1734321600000", "18446744073709551615", "42", "-0"});
  }

  std::string wrong_value() {
    return pick<std::string>({"7", "true", "false", "{}", "[]", "\"x\"", "-2.5e3", "[1,2]", "{\"a\":1}"});
  }

  std::string text_value(bool optional) {
    if (!clean_ && chance(30)) return wrong_value();
    if (optional ? chance(4) : !clean_ && chance(40)) return "null";
    return quoted(content());
  }

  // A value the store does not know, nested up to depth levels.
  std::string unknown_value(int depth) {
    int kind = std::uniform_int_distribution<int>(0, depth > 0 ? 6 : 3)(random_);
    switch (kind) {
      case 0: return pick<std::string>({"0", "-0", "12", "-7", "1.5", "1e3", "2E-2", "-0.0e+1", "18446744073709551616"});
      case 1: return pick<std::string>({"true", "false", "null"});
      case 2:
      case 3: return quoted(content());
      case 4:
      case 5: {
        std::string out = "[";
        int count = std::uniform_int_distribution<int>(0, 3)(random_);
        for (int i = 0; i < count; ++i) out += (i ? "," : "") + space() + unknown_value(depth - 1);
        return out + space() + "]";
      }
      default: {
        std::string out = "{";
        int count = std::uniform_int_distribution<int>(0, 3)(random_);
        for (int i = 0; i < count; ++i) {
          std::string name = !clean_ && chance(6) ? "a" : "k" + std::to_string(i);  // "a" twice repeats a key
          out += (i ? "," : "") + space() + key(name) + space() + ":" + space() + unknown_value(depth - 1);
        }
        return out + space() + "}";
      }
    }
  }

  // Deeper than the reader allows, now and then.
  std::string deep_value() {
    int depth = pick<int>({3, 126, 127, 128, 130});
    return std::string(static_cast<std::size_t>(depth), '[') + std::string(static_cast<std::size_t>(depth), ']');
  }

  std::string object(std::vector<std::pair<std::string, std::string>> members) {
    if (chance(10)) members.push_back({"color", quoted(content())});
    if (chance(10)) members.push_back({"extra", unknown_value(4)});
    if (!clean_ && chance(20)) members.push_back({"deep", deep_value()});
    if (!clean_ && chance(30) && !members.empty()) members.push_back(pick(members));  // a repeated key
    if (chance(3)) std::shuffle(members.begin(), members.end(), random_);
    std::string out = "{";
    for (std::size_t i = 0; i < members.size(); ++i)
      out += (i ? "," : "") + space() + key(members[i].first) + space() + ":" + space() + members[i].second;
    return out + space() + "}";
  }

  std::string version() {
    std::vector<std::pair<std::string, std::string>> members;
    // A required member (absent_one_in 0) is left out only from files that may fail.
    auto add = [&](const char* name, std::string value, int absent_one_in) {
      bool absent = absent_one_in == 0 ? !clean_ && chance(40) : chance(absent_one_in);
      if (!absent) members.push_back({name, std::move(value)});
    };
    add("id", text_value(false), 0);
    add("markdown", text_value(false), 0);
    add("html", text_value(true), 2);
    add("title", text_value(true), 2);
    add("createdAt", time(), 0);
    add("label", text_value(false), 0);
    add("kind", text_value(false), 0);
    return object(std::move(members));
  }

  std::string list(int one_in_wrong, const std::function<std::string()>& element) {
    if (!clean_ && chance(one_in_wrong)) return pick<std::string>({"null", "{}", "\"a\"", "3"});
    std::string out = "[";
    int count = std::uniform_int_distribution<int>(0, 3)(random_);
    for (int i = 0; i < count; ++i) out += (i ? "," : "") + space() + element();
    return out + space() + "]";
  }

  std::string note() {
    std::vector<std::pair<std::string, std::string>> members;
    // A required member (absent_one_in 0) is left out only from files that may fail.
    auto add = [&](const char* name, std::string value, int absent_one_in) {
      bool absent = absent_one_in == 0 ? !clean_ && chance(40) : chance(absent_one_in);
      if (!absent) members.push_back({name, std::move(value)});
    };
    add("id", text_value(false), 0);
    add("parentId", text_value(true), 2);
    add("markdown", text_value(false), 5);
    add("html", text_value(true), 2);
    add("title", text_value(true), 2);
    add("createdAt", time(), 0);
    add("updatedAt", time(), 0);
    add("pinnedAt", chance(3) ? "null" : time(), 2);
    add("versions", list(40, [&] { return version(); }), 3);
    add("activeVersionId", text_value(true), 2);
    add("folder", text_value(true), 2);
    add("tags", list(40, [&] { return !clean_ && chance(30) ? std::string("null") : quoted(content()); }), 2);
    return object(std::move(members));
  }

  std::mt19937 random_;
  bool noisy_ = false;
  bool clean_ = false;
};

// The changes a damaged file may have undergone: the text cut short, or a byte changed,
// dropped or added, or a few bytes added from the edges of the UTF-8 byte classes and of the
// characters JSON treats specially.
std::string damaged(const std::string& text, std::mt19937& random) {
  static const char raw[] = "\"\\,}]{[:x0-nu /\x00\x01\x1e\x1f\x20\x7f\x80\xbf\xc0\xc1\xc2\xdf\xe0\xe1\xec\xed"
                                 "\xee\xef\xf0\xf1\xf3\xf4\xf5\xff\x8f\x90\x9f\xa0";
  static const std::string bytes(raw, sizeof raw - 1);  // the zero byte included
  auto at = [&](std::size_t size) { return std::uniform_int_distribution<std::size_t>(0, size)(random); };
  std::string out = text;
  std::size_t position = at(out.empty() ? 0 : out.size() - 1);
  auto some_byte = [&] { return bytes[at(bytes.size() - 1)]; };
  switch (at(5)) {
    case 0: out.resize(position); break;
    case 1: if (!out.empty()) out[position] = some_byte(); break;
    case 2: if (!out.empty()) out.erase(position, 1); break;
    case 3: out.insert(position, 1, some_byte()); break;
    case 4: {
      // A lead byte and continuation bytes at the edges of their ranges.
      static const std::string continuations = "\x80\x8f\x90\x9f\xa0\xbf";
      std::string added(1, some_byte());
      for (std::size_t i = 0, count = at(3); i < count; ++i) added += continuations[at(continuations.size() - 1)];
      out.insert(position, added);
      break;
    }
    default: out += "\xF0\x9F\x98"; break;  // cut inside a character at the end
  }
  return out;
}

struct Tally {
  int read = 0;
  int failed = 0;
};

// Both readers on one text; false (with the test failed) when they differ.
bool reads_as_before(const std::string& text, Tally& tally) {
  auto expected = testing::reference_parse_notes_json(text);
  auto actual = parse_notes_json(text);
  if (expected.ok() != actual.ok()) {
    ADD_FAILURE() << "reference " << (expected.ok() ? "read it" : "failed: " + expected.error()) << "; new "
                  << (actual.ok() ? "read it" : "failed: " + actual.error()) << "\ntext: " << text;
    return false;
  }
  if (expected.ok()) {
    ++tally.read;
    if (*expected == *actual) return true;
    ADD_FAILURE() << "the readers give different notes\ntext: " << text;
    return false;
  }
  ++tally.failed;
  if (expected.error() == actual.error()) return true;
  ADD_FAILURE() << "reference: " << expected.error() << "\nnew:       " << actual.error() << "\ntext: " << text;
  return false;
}

TEST(ReaderDifferential, GeneratedFilesAndTheirDamagedCopiesReadAsBefore) {
  NotesTextMaker maker(20261216);
  std::mt19937 random(7);
  Tally tally;
  for (int file = 0; file < 300; ++file) {
    std::string text = maker.file(file % 7);
    if (!reads_as_before(text, tally)) return;
    for (int copy = 0; copy < 40; ++copy)
      if (!reads_as_before(damaged(text, random), tally)) return;
  }
  // The corpus reaches both answers often.
  EXPECT_GT(tally.read, 300);
  EXPECT_GT(tally.failed, 3000);
}

TEST(ReaderDifferential, ALargeCleanFileReadsAsBefore) {
  NotesTextMaker maker(99);
  Tally tally;
  for (int file = 0; file < 40; ++file)
    if (!reads_as_before(maker.file(60, true), tally)) return;
  EXPECT_EQ(tally.read, 40);
}

}  // namespace
}  // namespace quillo::notes_file
