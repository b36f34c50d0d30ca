// The notes.json reader as it stood before the single-pass reader replaced it, kept unchanged
// as the reference that the differential table holds the new reader to: for every text, the
// same notes or exactly the same error text.
#include "reference_reader.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <unordered_set>
#include <vector>

#include <unicode/utf8.h>

#include "notes_file/text.h"

namespace quillo::notes_file::testing {
namespace {

// The UTF-8 check as it stood, one character at a time through ICU.
std::size_t valid_utf8_prefix(std::string_view text) {
  // The bytes are viewed as unsigned: where char is signed, a byte such as 0xC3 would be negative
  // and pass the ASCII test below.
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<std::int64_t>(text.size());
  std::int64_t i = 0;
  while (i < length) {
    if (bytes[i] < 0x80) {
      ++i;
      continue;
    }
    // U8_NEXT moves i even over an ill-formed sequence, so the start is kept to report where the
    // bad character begins: "ab" followed by 0xFF gives 2.
    std::int64_t start = i;
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    if (c < 0) return static_cast<std::size_t>(start);
  }
  return text.size();
}

// The keys of one object read so far. Objects of notes have a dozen keys, so a list is quickest;
// an object with very many keys (in a value the program does not know) moves to a hash set so
// that reading stays linear.
class SeenKeys {
 public:
  // An empty many_ means the list is still in use; once the set has a key, few_ is no longer
  // looked at.
  bool contains(const std::string& key) const {
    return many_.empty() ? std::find(few_.begin(), few_.end(), key) != few_.end() : many_.contains(key);
  }
  // Does not check for a repeat itself; read_object asks contains() first.
  void add(std::string key) {
    if (many_.empty() && few_.size() < kListLimit) {
      few_.push_back(std::move(key));
      return;
    }
    // The 33rd key lands here: the 32 strings in the list are moved into the set, which leaves
    // moved-from strings in few_. That is harmless because many_ is never empty again.
    if (many_.empty()) many_.insert(std::make_move_iterator(few_.begin()), std::make_move_iterator(few_.end()));
    many_.insert(std::move(key));
  }

 private:
  static constexpr std::size_t kListLimit = 32;
  std::vector<std::string> few_;
  std::unordered_set<std::string> many_;
};

// Unknown values are skipped with a full parse; this bounds their nesting.
constexpr int kMaxDepth = 128;

// Thrown inside the reader only and caught at its entry points, so each step can stop the whole
// read without threading a result through every call.
struct ReadFailure {
  std::string message;
  // A byte offset into the text; position_text turns it into a line and a column.
  std::size_t offset;
};

// One cursor, pos_, moves forward over the text. Each value reader skips leading whitespace and
// stops just past its value, and the callbacks given to read_array and read_object must consume
// exactly one value in the same way, or the separator checks after them fail. The text is only
// viewed, so it must outlive the reader.
class StrictReader {
 public:
  explicit StrictReader(std::string_view text) : text_(text) {}

  // Being noreturn lets read_hex4 leave its digit unset on the failing branch, and being const
  // lets require() report through a const reader.
  [[noreturn]] void fail(std::string message, std::size_t offset) const {
    throw ReadFailure{std::move(message), offset};
  }

  void skip_whitespace() {
    while (pos_ < text_.size()) {
      char c = text_[pos_];
      if (c != ' ' && c != '\n' && c != '\r' && c != '\t') break;
      ++pos_;
    }
  }

  // The first character of the next value.
  char peek_value() {
    skip_whitespace();
    if (pos_ >= text_.size()) fail("EOF while parsing a value", pos_);
    return text_[pos_];
  }

  // Without this a complete value followed by more text would pass: "[] x" fails here at offset 3.
  void expect_end() {
    skip_whitespace();
    if (pos_ != text_.size()) fail("trailing characters", pos_);
  }

  void read_string(std::string& out, std::string_view expected = "a string") {
    if (peek_value() != '"') fail_invalid_type(expected);
    scan_string(out);
  }

  // A null resets the optional, while any other value must be a string; an empty string therefore
  // stays distinct from null.
  void read_optional_string(std::optional<std::string>& out) {
    if (take_null()) {
      out.reset();
      return;
    }
    out.emplace();
    read_string(*out);
  }

  std::uint64_t read_u64() {
    if (char c = peek_value(); c != '-' && (c < '0' || c > '9')) fail_invalid_type("u64");
    // Taken after peek_value has skipped whitespace, so errors point at the number's first
    // character and not at the end that scan_number leaves.
    std::size_t start = pos_;
    auto [literal, integer] = scan_number();
    // The way the number is written decides, not its value: 1.0 and 1e3 are refused although both
    // are whole.
    if (!integer) fail("invalid type: floating point `" + std::string(literal) + "`, expected u64", start);
    std::string_view digits = literal;
    // from_chars does not accept a minus sign for an unsigned type, so negatives are settled
    // first: "-0" reads as 0 and "-1" is an error.
    if (digits.front() == '-') {
      if (digits != "-0") fail("invalid value: integer `" + std::string(literal) + "`, expected u64", start);
      return 0;
    }
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // 18446744073709551615 still fits; one more makes from_chars report a range error.
    if (error != std::errc() || end != digits.data() + digits.size())
      fail("invalid value: integer `" + std::string(literal) + "` is out of range, expected u64", start);
    return value;
  }

  void read_optional_u64(std::optional<std::uint64_t>& out) {
    if (take_null())
      out.reset();
    else
      out = read_u64();
  }

  // Calls read_element with the reader at each element.
  template <class F>
  void read_array(std::string_view expected, int depth, F&& read_element) {
    if (peek_value() != '[') fail_invalid_type(expected);
    // Checked before the bracket is consumed, so the offset is the bracket's own. Depth 128 is
    // accepted and 129 refused, which also bounds the recursion of skip_value.
    if (depth > kMaxDepth) fail("recursion limit exceeded", pos_);
    ++pos_;
    skip_whitespace();
    if (pos_ < text_.size() && text_[pos_] == ']') {
      ++pos_;
      return;
    }
    while (true) {
      read_element();
      skip_whitespace();
      if (pos_ >= text_.size()) fail("EOF while parsing a list", pos_);
      // The separator is consumed as it is read, hence the pos_ - 1 in the error below.
      char c = text_[pos_++];
      if (c == ']') return;
      if (c != ',') fail("expected `,` or `]`", pos_ - 1);
      skip_whitespace();
      // Caught here because the element reader would otherwise meet the bracket and report a
      // missing or wrongly typed value. "[1,]" fails at offset 3.
      if (pos_ < text_.size() && text_[pos_] == ']') fail("trailing comma", pos_);
    }
  }

  void read_string_list(std::vector<std::string>& out, int depth) {
    out.clear();
    // The reference from emplace_back is used only until read_string returns, so later growth of
    // the vector cannot leave it dangling.
    read_array("a sequence", depth, [&] { read_string(out.emplace_back()); });
  }

  // Calls read_member(key) with the reader at each member's value; gives the offset of the
  // closing brace, where missing members are reported.
  template <class F>
  std::size_t read_object(std::string_view expected, int depth, F&& read_member) {
    if (peek_value() != '{') fail_invalid_type(expected);
    if (depth > kMaxDepth) fail("recursion limit exceeded", pos_);
    ++pos_;
    // Each object has its own set of keys, so nested objects may reuse the names of the outer one.
    SeenKeys seen;
    skip_whitespace();
    if (pos_ < text_.size() && text_[pos_] == '}') return pos_++;
    while (true) {
      skip_whitespace();
      if (pos_ >= text_.size()) fail("EOF while parsing an object", pos_);
      if (text_[pos_] != '"') fail("key must be a string", pos_);
      std::size_t key_offset = pos_;
      std::string key;
      scan_string(key);
      if (seen.contains(key)) fail("duplicate field `" + key + "`", key_offset);
      skip_whitespace();
      if (pos_ >= text_.size()) fail("EOF while parsing an object", pos_);
      if (text_[pos_] != ':') fail("expected `:`", pos_);
      ++pos_;
      read_member(key);
      // Added only after the callback has returned, because the callback holds a reference to the
      // key and this call moves it away.
      seen.add(std::move(key));
      skip_whitespace();
      if (pos_ >= text_.size()) fail("EOF while parsing an object", pos_);
      char c = text_[pos_];
      if (c == '}') return pos_++;
      if (c != ',') fail("expected `,` or `}`", pos_);
      ++pos_;
      skip_whitespace();
      if (pos_ < text_.size() && text_[pos_] == '}') fail("trailing comma", pos_);
    }
  }

  // Parses a value of any type and drops it; duplicate keys are errors here too.
  void skip_value(int depth) {
    // The depth passed in is that of the enclosing container, so an object or array found here is
    // one deeper. An unknown member of a note at depth 1 that holds an array opens it at depth 2.
    switch (peek_value()) {
      case '{':
        read_object("", depth + 1, [&](const std::string&) { skip_value(depth + 1); });
        return;
      case '[':
        read_array("", depth + 1, [&] { skip_value(depth + 1); });
        return;
      case '"': {
        // Strings are decoded even when dropped, so a bad escape in an unknown member still fails
        // the read.
        std::string ignored;
        scan_string(ignored);
        return;
      }
      case 't':
      case 'f':
      case 'n':
        scan_literal();
        return;
      default:
        // Also takes characters that start no value at all; scan_number then fails with "expected
        // value".
        scan_number();
    }
  }

 private:
  // A value starting with n must be exactly null, otherwise scan_literal fails the read. For other
  // values nothing but whitespace is consumed and the caller goes on to read them.
  bool take_null() {
    if (peek_value() != 'n') return false;
    scan_literal();
    return true;
  }

  // Describes the value found where another type was expected.
  [[noreturn]] void fail_invalid_type(std::string_view expected) {
    // Callers have already run peek_value, so pos_ is inside the text. The offset is saved because
    // strings, literals and numbers are scanned below to quote them. If that scan finds the value
    // malformed, its own error is reported instead of the type mismatch; maps and sequences are
    // named without looking inside.
    std::size_t start = pos_;
    std::string found;
    switch (text_[pos_]) {
      case '{':
        found = "map";
        break;
      case '[':
        found = "sequence";
        break;
      case '"': {
        std::string value;
        scan_string(value);
        found = "string \"" + value + "\"";
        break;
      }
      case 't':
      case 'f':
      case 'n': {
        std::string_view literal = scan_literal();
        found = literal == "null" ? "null" : "boolean `" + std::string(literal) + "`";
        break;
      }
      default: {
        auto [literal, integer] = scan_number();
        found = (integer ? "integer `" : "floating point `") + std::string(literal) + "`";
      }
    }
    fail("invalid type: " + found + ", expected " + std::string(expected), start);
  }

  std::string_view scan_literal() {
    for (std::string_view literal : {"true", "false", "null"}) {
      // Only the prefix is compared: "nullx" matches null here, and the leftover x fails at the
      // caller's next check for a separator or the end.
      if (text_.substr(pos_, literal.size()) == literal) {
        pos_ += literal.size();
        return literal;
      }
    }
    fail("expected value", pos_);
  }

  // The number's text and whether it is written as an integer (no fraction, no exponent).
  std::pair<std::string_view, bool> scan_number() {
    std::size_t start = pos_;
    auto digit_at = [&](std::size_t i) { return i < text_.size() && text_[i] >= '0' && text_[i] <= '9'; };
    bool integer = true;
    if (pos_ < text_.size() && text_[pos_] == '-') ++pos_;
    // With nothing consumed there is no number at all; after a lone minus sign there is a broken
    // one.
    if (!digit_at(pos_)) fail(pos_ == start ? "expected value" : "invalid number", pos_);
    if (text_[pos_] == '0') {
      ++pos_;
      // JSON allows no leading zeros: "01" fails at offset 1, while "0" and "0.5" pass.
      if (digit_at(pos_)) fail("invalid number", pos_);
    } else {
      while (digit_at(pos_)) ++pos_;
    }
    if (pos_ < text_.size() && text_[pos_] == '.') {
      integer = false;
      ++pos_;
      if (!digit_at(pos_)) fail("invalid number", pos_);
      while (digit_at(pos_)) ++pos_;
    }
    if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
      integer = false;
      ++pos_;
      if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
      if (!digit_at(pos_)) fail("invalid number", pos_);
      while (digit_at(pos_)) ++pos_;
    }
    return {text_.substr(start, pos_ - start), integer};
  }

  unsigned read_hex4() {
    // The check covers all four digits at once, so the loop can index freely; the error is placed
    // at the end of the text, not at the escape.
    if (pos_ + 4 > text_.size()) fail("EOF while parsing a string", text_.size());
    unsigned value = 0;
    for (int i = 0; i < 4; ++i) {
      char c = text_[pos_];
      unsigned digit;
      if (c >= '0' && c <= '9')
        digit = static_cast<unsigned>(c - '0');
      else if (c >= 'a' && c <= 'f')
        digit = static_cast<unsigned>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F')
        digit = static_cast<unsigned>(c - 'A' + 10);
      else
        fail("invalid escape", pos_);
      value = value * 16 + digit;
      ++pos_;
    }
    return value;
  }

  // Expects a code point up to 0x10FFFF that is no surrogate, which the escape handling ensures.
  // For 0xE9 the two-byte branch gives 0xC0 | 3 = 0xC3 and 0x80 | 0x29 = 0xA9.
  static void append_utf8(std::string& out, unsigned cp) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  // The reader's input is known to be valid UTF-8, so only quotes, escapes and control
  // characters need a look.
  void scan_string(std::string& out) {
    out.clear();
    // Callers must have seen the quote at pos_, since it is skipped without a check.
    ++pos_;  // the opening quote
    while (true) {
      std::size_t run = pos_;
      while (pos_ < text_.size()) {
        // Unsigned, so that the bytes of multi-byte characters, 0x80 and up, are not taken for
        // control characters.
        auto c = static_cast<unsigned char>(text_[pos_]);
        if (c == '"' || c == '\\' || c < 0x20) break;
        ++pos_;
      }
      out.append(text_.data() + run, pos_ - run);
      if (pos_ >= text_.size()) fail("EOF while parsing a string", pos_);
      char c = text_[pos_];
      if (c == '"') {
        ++pos_;
        return;
      }
      // The run stops at a quote, a backslash or a control character; the first was handled above,
      // so anything but a backslash is a raw control character.
      if (c != '\\') fail("control character (\\u0000-\\u001F) found while parsing a string", pos_);
      // Keeps the backslash's offset, which the surrogate and unknown-escape errors report.
      std::size_t escape = pos_++;
      if (pos_ >= text_.size()) fail("EOF while parsing a string", pos_);
      switch (text_[pos_++]) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          unsigned cp = read_hex4();
          if (cp >= 0xDC00 && cp <= 0xDFFF) fail("lone trailing surrogate in hex escape", escape);
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (text_.substr(pos_, 2) != "\\u") fail("lone leading surrogate in hex escape", escape);
            pos_ += 2;
            unsigned low = read_hex4();
            if (low < 0xDC00 || low > 0xDFFF) fail("lone leading surrogate in hex escape", escape);
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          }
          append_utf8(out, cp);
          break;
        }
        default:
          fail("invalid escape", escape);
      }
    }
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

// Required members are reported missing in declared order.
void require(const StrictReader& reader, bool present, const char* key, std::size_t offset) {
  if (!present) reader.fail(std::string("missing field `") + key + "`", offset);
}

NoteVersion read_version(StrictReader& reader, int depth) {
  NoteVersion version;
  // Presence is tracked in flags because an empty string or a zero time is a valid value and
  // cannot stand for a missing member. html and title have no flag and may be left out.
  bool id = false, markdown = false, created_at = false, label = false, kind = false;
  std::size_t end = reader.read_object("struct NoteVersion", depth, [&](const std::string& key) {
    if (key == "id") {
      reader.read_string(version.id);
      id = true;
    } else if (key == "markdown") {
      reader.read_string(version.markdown);
      markdown = true;
    } else if (key == "html") {
      reader.read_optional_string(version.html);
    } else if (key == "title") {
      reader.read_optional_string(version.title);
    } else if (key == "createdAt") {
      version.created_at = reader.read_u64();
      created_at = true;
    } else if (key == "label") {
      reader.read_string(version.label);
      label = true;
    } else if (key == "kind") {
      reader.read_string(version.kind);
      kind = true;
    } else {
      reader.skip_value(depth);
    }
  });
  // Runs only after the whole object has been read, so an error inside any member wins over a
  // missing one, and only the first missing member is reported.
  require(reader, id, "id", end);
  require(reader, markdown, "markdown", end);
  require(reader, created_at, "createdAt", end);
  require(reader, label, "label", end);
  require(reader, kind, "kind", end);
  return version;
}

Note read_note(StrictReader& reader, int depth) {
  Note note;
  bool id = false, created_at = false, updated_at = false;
  std::size_t end = reader.read_object("struct Note", depth, [&](const std::string& key) {
    if (key == "id") {
      reader.read_string(note.id);
      id = true;
    } else if (key == "parentId") {
      reader.read_optional_string(note.parent_id);
    } else if (key == "markdown") {
      // Has no flag, so a note may omit markdown, whereas read_version requires it.
      reader.read_string(note.markdown);
    } else if (key == "html") {
      reader.read_optional_string(note.html);
    } else if (key == "title") {
      reader.read_optional_string(note.title);
    } else if (key == "createdAt") {
      note.created_at = reader.read_u64();
      created_at = true;
    } else if (key == "updatedAt") {
      note.updated_at = reader.read_u64();
      updated_at = true;
    } else if (key == "pinnedAt") {
      reader.read_optional_u64(note.pinned_at);
    } else if (key == "versions") {
      // The array is one level below the note and each version two: for a note at depth 1 they are
      // at 2 and 3.
      reader.read_array("a sequence", depth + 1,
                        [&] { note.versions.push_back(read_version(reader, depth + 2)); });
    } else if (key == "activeVersionId") {
      reader.read_optional_string(note.active_version_id);
    } else if (key == "folder") {
      reader.read_optional_string(note.folder);
    } else if (key == "tags") {
      reader.read_string_list(note.tags, depth + 1);
    } else {
      reader.skip_value(depth);
    }
  });
  require(reader, id, "id", end);
  require(reader, created_at, "createdAt", end);
  require(reader, updated_at, "updatedAt", end);
  return note;
}

std::vector<Note> read_note_list(StrictReader& reader) {
  std::vector<Note> notes;
  // The outer list is depth 0 and its notes depth 1, the base from which all deeper levels are
  // counted.
  reader.read_array("a sequence", 0, [&] { notes.push_back(read_note(reader, 1)); });
  reader.expect_end();
  return notes;
}

// 1-based line, and 1-based column counted in characters.
std::string position_text(std::string_view text, std::size_t offset) {
  offset = std::min(offset, text.size());
  std::size_t line = 1 + static_cast<std::size_t>(std::count(text.begin(), text.begin() + offset, '\n'));
  // The search starts before the offset, so a newline at the offset itself still belongs to the
  // line it ends. At offset 0 the whole text is searched, but any line start found lies beyond the
  // offset, so the loop below does not run and the column stays 1.
  std::size_t line_start = text.rfind('\n', offset == 0 ? std::string_view::npos : offset - 1);
  line_start = line_start == std::string_view::npos ? 0 : line_start + 1;
  std::size_t column = 1;
  for (std::size_t i = line_start; i < offset; ++i)
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++column;
  // UTF-8 continuation bytes were not counted above. In a second line starting with "é" in quotes,
  // then a space and x, the x is at column 5 although six bytes into the line.
  return " at line " + std::to_string(line) + " column " + std::to_string(column);
}

// Turns a ReadFailure into an error result; other exceptions, such as running out of memory, pass
// through to the caller.
template <class T, class Read>
Result<T> read_text(std::string_view text, bool with_position, Read read) {
  try {
    StrictReader reader(text);
    return read(reader);
  } catch (const ReadFailure& failure) {
    return err(with_position ? failure.message + position_text(text, failure.offset) : failure.message);
  }
}

}  // namespace

Result<std::vector<Note>> reference_parse_notes_json(std::string_view text) {
  // Must come before parsing, because scan_string copies bytes from 0x80 up without looking at
  // them. It also means that invalid UTF-8 anywhere is reported ahead of a JSON error earlier in
  // the text.
  std::size_t valid = valid_utf8_prefix(text);
  if (valid != text.size()) return err("invalid UTF-8" + position_text(text, valid));
  return read_text<std::vector<Note>>(text, true, read_note_list);
}

}  // namespace quillo::notes_file::testing
