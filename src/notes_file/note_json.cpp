#include "notes_file/note_json.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <cstdint>
#include <limits>
#include <optional>
#include <type_traits>
#include <unordered_set>
#include <vector>

#include "notes_file/text.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quillo::notes_file {
namespace {

// The keys of one object that are not among the record's own, read so far. Such keys are rare
// in notes, so a list serves; an object with very many of them (in a value the program does not
// know) moves to a hash set so that reading stays linear.
class SeenKeys {
 public:
  bool contains(std::string_view key) const {
    return many_.empty() ? std::find(few_.begin(), few_.end(), key) != few_.end() : many_.contains(std::string(key));
  }
  void add(std::string_view key) {
    if (many_.empty() && few_.size() < kListLimit) {
      few_.emplace_back(key);
      return;
    }
    if (many_.empty()) many_.insert(std::make_move_iterator(few_.begin()), std::make_move_iterator(few_.end()));
    many_.emplace(key);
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
  std::size_t offset;
};

// Where a run of plain string characters from `from` on ends: the offset of the first quotation
// mark, backslash or control character, or `size` when none comes; and where its first byte
// outside ASCII stands (`at` when it has none). Sixteen bytes at a time where SSE2 is there
// (every x86-64 processor).
struct StringStop {
  std::size_t at;
  std::size_t first_non_ascii;
};

StringStop find_string_stop(const char* data, std::size_t from, std::size_t size) {
  std::size_t i = from;
  std::size_t first_non_ascii = SIZE_MAX;
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i last_control = _mm_set1_epi8(0x1F);
  for (; i + 16 <= size; i += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
    const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(bytes, last_control), bytes);
    const __m128i stops =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)), control);
    const unsigned high = static_cast<unsigned>(_mm_movemask_epi8(bytes));
    if (high != 0 && first_non_ascii == SIZE_MAX) first_non_ascii = i + static_cast<std::size_t>(__builtin_ctz(high));
    if (const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(stops))) {
      const std::size_t stop = i + static_cast<std::size_t>(__builtin_ctz(mask));
      return {stop, std::min(first_non_ascii, stop)};
    }
  }
#endif
  for (; i < size; ++i) {
    auto c = static_cast<unsigned char>(data[i]);
    if (c == '"' || c == '\\' || c < 0x20) return {i, std::min(first_non_ascii, i)};
    if (c >= 0x80 && first_non_ascii == SIZE_MAX) first_non_ascii = i;
  }
  return {size, std::min(first_non_ascii, size)};
}

// The keys a record reads, in the order it writes them; the reader looks for each key first
// right after the one found before it, which is where it stands in a file this program wrote.
template <std::size_t N>
using KeyTable = std::array<std::string_view, N>;
inline constexpr KeyTable<0> kNoKeys{};

// One pass over the text, filling the records as it goes and checking its strings as UTF-8.
class StrictReader {
 public:
  explicit StrictReader(std::string_view text) : text_(text) {}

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

  void expect_end() {
    skip_whitespace();
    if (pos_ != text_.size()) fail("trailing characters", pos_);
  }

  void read_string(std::string& out, std::string_view expected = "a string") {
    if (peek_value() != '"') fail_invalid_type(expected);
    out = scan_string();
  }

  void read_optional_string(std::optional<std::string>& out) {
    if (take_null()) {
      out.reset();
      return;
    }
    if (!out) out.emplace();
    read_string(*out);
  }

  std::uint64_t read_u64() {
    if (char c = peek_value(); c != '-' && (c < '0' || c > '9')) fail_invalid_type("u64");
    std::size_t start = pos_;
    auto [literal, integer] = scan_number();
    if (!integer) fail("invalid type: floating point `" + std::string(literal) + "`, expected u64", start);
    std::string_view digits = literal;
    if (digits.front() == '-') {
      if (digits != "-0") fail("invalid value: integer `" + std::string(literal) + "`, expected u64", start);
      return 0;
    }
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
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
      char c = text_[pos_++];
      if (c == ']') return;
      if (c != ',') fail("expected `,` or `]`", pos_ - 1);
      skip_whitespace();
      if (pos_ < text_.size() && text_[pos_] == ']') fail("trailing comma", pos_);
    }
  }

  // Reads an array into `out` by way of `items`, a list of the reader's that keeps its room from
  // one array to the next, so that `out` is allocated once, at its final size.
  template <class T, class F>
  void read_array_into(std::vector<T>& out, std::vector<T>& items, int depth, F&& read_element) {
    items.clear();
    read_array("a sequence", depth, [&] { read_element(items.emplace_back()); });
    out.assign(std::make_move_iterator(items.begin()), std::make_move_iterator(items.end()));
  }

  void read_string_list(std::vector<std::string>& out, int depth) {
    read_array_into(out, string_items_, depth, [&](std::string& item) { read_string(item); });
  }

  // The versions of one note (versions hold no versions).
  std::vector<NoteVersion>& version_items() { return version_items_; }

  // Calls read_member(index) with the reader at each member's value, index being the key's
  // place in `keys`, or -1 for any other key; gives the offset of the closing brace, where
  // missing members are reported.
  template <std::size_t N, class F>
  std::size_t read_object(std::string_view expected, int depth, const KeyTable<N>& keys, F&& read_member) {
    static_assert(N <= 32, "the keys seen are one bit each");
    if (peek_value() != '{') fail_invalid_type(expected);
    if (depth > kMaxDepth) fail("recursion limit exceeded", pos_);
    ++pos_;
    std::uint32_t seen_known = 0;
    SeenKeys seen_others;
    std::size_t next_guess = 0;
    skip_whitespace();
    if (pos_ < text_.size() && text_[pos_] == '}') return pos_++;
    while (true) {
      skip_whitespace();
      if (pos_ >= text_.size()) fail("EOF while parsing an object", pos_);
      if (text_[pos_] != '"') fail("key must be a string", pos_);
      std::size_t key_offset = pos_;
      std::string unescaped;  // holds the key only when it has escapes
      std::string_view key = scan_key(unescaped);
      int index = find_key(keys, key, next_guess);
      if (index >= 0 ? (seen_known >> index & 1u) != 0 : seen_others.contains(key))
        fail("duplicate field `" + std::string(key) + "`", key_offset);
      skip_whitespace();
      if (pos_ >= text_.size()) fail("EOF while parsing an object", pos_);
      if (text_[pos_] != ':') fail("expected `:`", pos_);
      ++pos_;
      read_member(index);
      if (index >= 0) {
        seen_known |= 1u << index;
        next_guess = static_cast<std::size_t>(index) + 1;
      } else {
        seen_others.add(key);
      }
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
    switch (peek_value()) {
      case '{':
        read_object("", depth + 1, kNoKeys, [&](int) { skip_value(depth + 1); });
        return;
      case '[':
        read_array("", depth + 1, [&] { skip_value(depth + 1); });
        return;
      case '"':
        scan_string();
        return;
      case 't':
      case 'f':
      case 'n':
        scan_literal();
        return;
      default:
        scan_number();
    }
  }

 private:
  template <std::size_t N>
  static int find_key(const KeyTable<N>& keys, std::string_view key, std::size_t first) {
    for (std::size_t step = 0; step < N; ++step) {
      std::size_t i = first + step < N ? first + step : first + step - N;
      if (keys[i] == key) return static_cast<int>(i);
    }
    return -1;
  }

  bool take_null() {
    if (peek_value() != 'n') return false;
    scan_literal();
    return true;
  }

  // Describes the value found where another type was expected.
  [[noreturn]] void fail_invalid_type(std::string_view expected) {
    std::size_t start = pos_;
    std::string found;
    switch (text_[pos_]) {
      case '{':
        found = "map";
        break;
      case '[':
        found = "sequence";
        break;
      case '"':
        found = "string \"" + std::string(scan_string()) + "\"";
        break;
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
    if (!digit_at(pos_)) fail(pos_ == start ? "expected value" : "invalid number", pos_);
    if (text_[pos_] == '0') {
      ++pos_;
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

  // The end of the run of plain string characters from `from` on. Its bytes are checked as
  // UTF-8 here: every byte outside strings must be ASCII to be read at all, so a text read
  // whole is valid UTF-8, and since everything before this run was read, the first malformed
  // sequence of the run is the first of the text.
  std::size_t scan_run(std::size_t from) {
    const auto [stop, first_non_ascii] = find_string_stop(text_.data(), from, text_.size());
    if (first_non_ascii < stop) {
      const std::size_t valid = valid_utf8_prefix(text_.substr(first_non_ascii, stop - first_non_ascii));
      if (valid != stop - first_non_ascii) fail("invalid UTF-8", first_non_ascii + valid);
    }
    return stop;
  }

  // A key without escapes is read in place; one with escapes is unescaped into `unescaped`.
  std::string_view scan_key(std::string& unescaped) {
    std::size_t start = pos_ + 1;
    std::size_t stop = scan_run(start);
    if (stop < text_.size() && text_[stop] == '"') {
      pos_ = stop + 1;
      return text_.substr(start, stop - start);
    }
    unescaped = scan_string();
    return unescaped;
  }

  // The string's content: in place when it has no escapes, else unescaped into a buffer of the
  // reader's that the next string reuses. Only quotes, escapes and control characters need a
  // look; the runs between them are copied whole.
  std::string_view scan_string() {
    ++pos_;  // the opening quote
    const std::size_t start = pos_;
    pos_ = scan_run(start);
    if (pos_ < text_.size() && text_[pos_] == '"') return text_.substr(start, pos_++ - start);
    std::string& out = unescaped_;
    out.assign(text_.data() + start, pos_ - start);
    while (true) {
      if (pos_ >= text_.size()) fail("EOF while parsing a string", pos_);
      char c = text_[pos_];
      if (c == '"') {
        ++pos_;
        return out;
      }
      if (c != '\\') fail("control character (\\u0000-\\u001F) found while parsing a string", pos_);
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
      const std::size_t run = pos_;
      pos_ = scan_run(run);
      out.append(text_.data() + run, pos_ - run);
    }
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  std::string unescaped_;
  std::vector<std::string> string_items_;
  std::vector<NoteVersion> version_items_;
};

// Required members are reported missing in declared order.
void require(const StrictReader& reader, bool present, const char* key, std::size_t offset) {
  if (!present) reader.fail(std::string("missing field `") + key + "`", offset);
}

constexpr KeyTable<7> kVersionKeys{"id", "markdown", "html", "title", "createdAt", "label", "kind"};

NoteVersion read_version(StrictReader& reader, int depth) {
  NoteVersion version;
  bool id = false, markdown = false, created_at = false, label = false, kind = false;
  std::size_t end = reader.read_object("struct NoteVersion", depth, kVersionKeys, [&](int key) {
    switch (key) {
      case 0: reader.read_string(version.id); id = true; break;
      case 1: reader.read_string(version.markdown); markdown = true; break;
      case 2: reader.read_optional_string(version.html); break;
      case 3: reader.read_optional_string(version.title); break;
      case 4: version.created_at = reader.read_u64(); created_at = true; break;
      case 5: reader.read_string(version.label); label = true; break;
      case 6: reader.read_string(version.kind); kind = true; break;
      default: reader.skip_value(depth);
    }
  });
  require(reader, id, "id", end);
  require(reader, markdown, "markdown", end);
  require(reader, created_at, "createdAt", end);
  require(reader, label, "label", end);
  require(reader, kind, "kind", end);
  return version;
}

constexpr KeyTable<12> kNoteKeys{"id",       "parentId", "markdown", "html",            "title",  "createdAt",
                                 "updatedAt", "pinnedAt", "versions", "activeVersionId", "folder", "tags"};

Note read_note(StrictReader& reader, int depth) {
  Note note;
  bool id = false, created_at = false, updated_at = false;
  std::size_t end = reader.read_object("struct Note", depth, kNoteKeys, [&](int key) {
    switch (key) {
      case 0: reader.read_string(note.id); id = true; break;
      case 1: reader.read_optional_string(note.parent_id); break;
      case 2: reader.read_string(note.markdown); break;
      case 3: reader.read_optional_string(note.html); break;
      case 4: reader.read_optional_string(note.title); break;
      case 5: note.created_at = reader.read_u64(); created_at = true; break;
      case 6: note.updated_at = reader.read_u64(); updated_at = true; break;
      case 7: reader.read_optional_u64(note.pinned_at); break;
      case 8:
        reader.read_array_into(note.versions, reader.version_items(), depth + 1,
                               [&](NoteVersion& version) { version = read_version(reader, depth + 2); });
        break;
      case 9: reader.read_optional_string(note.active_version_id); break;
      case 10: reader.read_optional_string(note.folder); break;
      case 11: reader.read_string_list(note.tags, depth + 1); break;
      default: reader.skip_value(depth);
    }
  });
  require(reader, id, "id", end);
  require(reader, created_at, "createdAt", end);
  require(reader, updated_at, "updatedAt", end);
  return note;
}

Note read_single_note(StrictReader& reader) {
  Note note = read_note(reader, 0);
  reader.expect_end();
  return note;
}

std::vector<Note> read_note_list(StrictReader& reader) {
  std::vector<Note> notes;
  reader.read_array("a sequence", 0, [&] { notes.push_back(read_note(reader, 1)); });
  reader.expect_end();
  return notes;
}

constexpr KeyTable<5> kUpdateKeys{"id", "title", "content", "folder", "tags"};

UpdateNoteInput read_update_note_input(StrictReader& reader) {
  UpdateNoteInput input;
  bool id = false;
  std::size_t end = reader.read_object("struct UpdateNoteInput", 0, kUpdateKeys, [&](int key) {
    switch (key) {
      case 0: reader.read_string(input.id); id = true; break;
      case 1: reader.read_optional_string(input.title); break;
      case 2: reader.read_optional_string(input.content); break;
      case 3: reader.read_optional_string(input.folder); break;
      case 4:
        if (reader.peek_value() == 'n')
          reader.skip_value(0);
        else
          reader.read_string_list(input.tags.emplace(), 1);
        break;
      default: reader.skip_value(0);
    }
  });
  require(reader, id, "id", end);
  reader.expect_end();
  return input;
}

constexpr std::string_view kAtLine = " at line ";
constexpr std::string_view kColumn = " column ";

// 1-based line, and 1-based column counted in characters.
std::string position_text(std::string_view text, std::size_t offset) {
  offset = std::min(offset, text.size());
  std::size_t line = 1 + static_cast<std::size_t>(std::count(text.begin(), text.begin() + offset, '\n'));
  std::size_t line_start = text.rfind('\n', offset == 0 ? std::string_view::npos : offset - 1);
  line_start = line_start == std::string_view::npos ? 0 : line_start + 1;
  std::size_t column = 1;
  for (std::size_t i = line_start; i < offset; ++i)
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++column;
  return std::string(kAtLine) + std::to_string(line) + std::string(kColumn) + std::to_string(column);
}

template <class T, class Read>
Result<T> read_text(std::string_view text, bool with_position, Read read) {
  try {
    StrictReader reader(text);
    return read(reader);
  } catch (const ReadFailure& failure) {
    return err(with_position ? failure.message + position_text(text, failure.offset) : failure.message);
  }
}

// A value the bridge has parsed is read by printing it and reading the text with the same
// rules; positions in that text would mean nothing to the caller, so none are given.
template <class T, class Read>
Result<T> read_value(const OrderedJson& value, Read read) {
  std::string text;
  try {
    text = value.dump();
  } catch (const OrderedJson::exception& e) {
    return err(e.what());
  }
  return read_text<T>(text, false, read);
}

// The members of each record in declared order, with the omission rules of both written forms:
// absent optional members and empty lists are left out. The JSON values and the notes.json
// writer both walk these.
template <class F>
void for_each_member(const NoteVersion& version, F&& member) {
  member("id", version.id);
  member("markdown", version.markdown);
  if (version.html) member("html", *version.html);
  if (version.title) member("title", *version.title);
  member("createdAt", version.created_at);
  member("label", version.label);
  member("kind", version.kind);
}

template <class F>
void for_each_member(const Note& note, F&& member) {
  member("id", note.id);
  if (note.parent_id) member("parentId", *note.parent_id);
  member("markdown", note.markdown);
  if (note.html) member("html", *note.html);
  if (note.title) member("title", *note.title);
  member("createdAt", note.created_at);
  member("updatedAt", note.updated_at);
  if (note.pinned_at) member("pinnedAt", *note.pinned_at);
  if (!note.versions.empty()) member("versions", note.versions);
  if (note.active_version_id) member("activeVersionId", *note.active_version_id);
  if (note.folder) member("folder", *note.folder);
  if (!note.tags.empty()) member("tags", note.tags);
}

template <class J, class T>
J record_to(const T& record);

template <class J>
J member_value(const std::string& text) {
  return J(text);
}
template <class J>
J member_value(std::uint64_t number) {
  return J(number);
}
template <class J>
J member_value(const std::vector<std::string>& texts) {
  return J(texts);
}
template <class J>
J member_value(const std::vector<NoteVersion>& versions) {
  J out = J::array();
  for (const NoteVersion& version : versions) out.push_back(record_to<J>(version));
  return out;
}

template <class J, class T>
J record_to(const T& record) {
  J out = J::object();
  for_each_member(record, [&](const char* key, const auto& value) { out[key] = member_value<J>(value); });
  return out;
}

// A page holds its notes or points at them in the loaded list.
const Note& page_note(const Note& note) { return note; }
const Note& page_note(const Note* note) { return *note; }

template <class J, class Page>
J page_to(const Page& page) {
  J out = J::object();
  J notes = J::array();
  for (const auto& note : page.notes) notes.push_back(record_to<J>(page_note(note)));
  out["notes"] = std::move(notes);
  out["nextCursor"] = page.next_cursor ? J(*page.next_cursor) : J(nullptr);
  out["schemaVersion"] = page.schema_version;
  return out;
}

template <class J>
J hit_to(const Note& note, std::uint32_t score, const std::string& snippet) {
  J out = J::object();
  out["note"] = record_to<J>(note);
  out["score"] = score;
  out["snippet"] = snippet;
  return out;
}

// The members of a record in the byte order of their keys, for the value form's text: gathered
// from the one member list and sorted.
template <class T, class F>
void for_each_member_sorted(const T& record, F&& member) {
  enum class Kind { Text, Number, Texts, Versions };
  struct Entry {
    const char* key;
    Kind kind;
    const void* value;
  };
  std::array<Entry, 12> entries;
  std::size_t count = 0;
  for_each_member(record, [&](const char* key, const auto& value) {
    using V = std::decay_t<decltype(value)>;
    Kind kind = std::is_same_v<V, std::string>     ? Kind::Text
                : std::is_same_v<V, std::uint64_t> ? Kind::Number
                : std::is_same_v<V, std::vector<std::string>> ? Kind::Texts
                                                              : Kind::Versions;
    entries[count++] = {key, kind, &value};
  });
  std::sort(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(count),
            [](const Entry& a, const Entry& b) { return std::strcmp(a.key, b.key) < 0; });
  for (std::size_t i = 0; i < count; ++i) {
    const Entry& entry = entries[i];
    switch (entry.kind) {
      case Kind::Text: member(entry.key, *static_cast<const std::string*>(entry.value)); break;
      case Kind::Number: member(entry.key, *static_cast<const std::uint64_t*>(entry.value)); break;
      case Kind::Texts: member(entry.key, *static_cast<const std::vector<std::string>*>(entry.value)); break;
      case Kind::Versions: member(entry.key, *static_cast<const std::vector<NoteVersion>*>(entry.value)); break;
    }
  }
}

// Writes the pretty form straight into text: two spaces per level, one member or element per
// line, the standard escapes (quotation mark, backslash, control characters; everything else as
// it is), no final line feed. notes.json takes the declared key order; the value form's text
// (what the MCP tools answer) sorts the keys, and may be written nested: escaped once more as
// the content of a JSON string, so that a tool's answer goes straight into its response.
template <bool sorted_keys, TextNesting nesting>
class PrettyWriter {
 public:
  explicit PrettyWriter(std::string& out) : out_(out) {}

  // False when a text is not valid UTF-8; such a file could not be read back.
  bool valid() const { return valid_; }

  template <class T>
  void object(const T& record, int depth) {
    out_ += '{';
    bool first = true;
    auto member = [&](const char* key, const auto& value) {
      if (!first) out_ += ',';
      first = false;
      line(depth + 1);
      name(key);
      write(value, depth + 1);
    };
    if constexpr (sorted_keys)
      for_each_member_sorted(record, member);
    else
      for_each_member(record, member);
    line(depth);
    out_ += '}';
  }

  template <class Items, class WriteItem>
  void array(const Items& items, int depth, WriteItem&& write_item) {
    if (items.empty()) {
      out_ += "[]";
      return;
    }
    out_ += '[';
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (i) out_ += ',';
      line(depth + 1);
      write_item(items[i]);
    }
    line(depth);
    out_ += ']';
  }

  void notes(const std::vector<Note>& notes) {
    array(notes, 0, [&](const Note& note) { object(note, 1); });
  }

  // {"nextCursor", "notes", "schemaVersion"}
  void page(const NotesPageView& page) {
    out_ += '{';
    line(1);
    name("nextCursor");
    if (page.next_cursor)
      write(*page.next_cursor, 1);
    else
      out_ += "null";
    out_ += ',';
    line(1);
    name("notes");
    array(page.notes, 1, [&](const Note* note) { object(*note, 2); });
    out_ += ',';
    line(1);
    name("schemaVersion");
    write(std::uint64_t{page.schema_version}, 1);
    line(0);
    out_ += '}';
  }

  // [{"note", "score", "snippet"}, ...]
  void hits(const SearchHitsView& hits) {
    array(hits.hits, 0, [&](const SearchHitView& hit) {
      out_ += '{';
      line(2);
      name("note");
      object(*hit.note, 2);
      out_ += ',';
      line(2);
      name("score");
      write(std::uint64_t{hit.score}, 2);
      out_ += ',';
      line(2);
      name("snippet");
      write(hit.snippet, 2);
      line(1);
      out_ += '}';
    });
  }

 private:
  static constexpr bool kNested = nesting == TextNesting::kInJsonString;
  // A quotation mark and a backslash of the text, as they are written.
  static constexpr std::string_view kQuote = kNested ? "\\\"" : "\"";
  static constexpr std::string_view kBackslash = kNested ? "\\\\" : "\\";

  void line(int depth) {
    out_ += kNested ? "\\n" : "\n";
    out_.append(static_cast<std::size_t>(depth) * 2, ' ');
  }

  void name(const char* key) {
    out_ += kQuote;
    out_ += key;
    out_ += kQuote;
    out_ += ": ";
  }

  void write(std::uint64_t number, int) {
    char digits[24];
    auto [end, ignored] = std::to_chars(digits, digits + sizeof digits, number);
    out_.append(digits, end);
  }
  void write(const std::string& text, int) {
    if (valid_utf8_prefix(text) != text.size()) valid_ = false;
    out_ += kQuote;
    for (std::size_t run = 0; run < text.size();) {
      std::size_t stop = find_string_stop(text.data(), run, text.size()).at;
      out_.append(text, run, stop - run);
      if (stop == text.size()) break;
      escape(static_cast<unsigned char>(text[stop]));
      run = stop + 1;
    }
    out_ += kQuote;
  }
  void write(const std::vector<std::string>& texts, int depth) {
    array(texts, depth, [&](const std::string& text) { write(text, depth + 1); });
  }
  void write(const std::vector<NoteVersion>& versions, int depth) {
    array(versions, depth, [&](const NoteVersion& version) { object(version, depth + 1); });
  }

  void escape(unsigned char c) {
    out_ += kBackslash;
    switch (c) {
      case '"': out_ += kQuote; break;
      case '\\': out_ += kBackslash; break;
      case '\b': out_ += 'b'; break;
      case '\f': out_ += 'f'; break;
      case '\n': out_ += 'n'; break;
      case '\r': out_ += 'r'; break;
      case '\t': out_ += 't'; break;
      default: {
        static constexpr char hex[] = "0123456789abcdef";
        out_ += "u00";
        out_ += hex[c >> 4];
        out_ += hex[c & 0xF];
      }
    }
  }

  std::string& out_;
  bool valid_ = true;
};

// About the written size of a note, so that a text is written into one allocation.
std::size_t estimated_text_size(const Note& note) {
  std::size_t size = 400 + note.markdown.size() + note.html.value_or("").size() + note.title.value_or("").size();
  for (const NoteVersion& version : note.versions)
    size += 250 + version.markdown.size() + version.html.value_or("").size() + version.title.value_or("").size();
  for (const std::string& tag : note.tags) size += 10 + tag.size();
  return size + size / 16;  // escapes
}

std::size_t estimated_text_size(const std::vector<Note>& notes) {
  std::size_t size = 2;
  for (const Note& note : notes) size += estimated_text_size(note);
  return size;
}

template <class Write>
bool append_text(std::string& out, TextNesting nesting, std::size_t estimate, Write&& write) {
  // Nested, every line feed and quotation mark takes one character more.
  out.reserve(out.size() + (nesting == TextNesting::kInJsonString ? estimate + estimate / 8 : estimate));
  if (nesting == TextNesting::kPlain) {
    PrettyWriter<true, TextNesting::kPlain> writer(out);
    write(writer);
    return writer.valid();
  }
  PrettyWriter<true, TextNesting::kInJsonString> writer(out);
  write(writer);
  return writer.valid();
}

}  // namespace

Result<std::vector<Note>> parse_notes_json(std::string_view text) {
  auto notes = read_text<std::vector<Note>>(text, true, read_note_list);
  if (notes) return notes;
  // A file that is not valid UTF-8 is reported as that, at its first malformed sequence, even
  // where the reading stopped at another fault before it.
  std::size_t valid = valid_utf8_prefix(text);
  if (valid != text.size()) return err("invalid UTF-8" + position_text(text, valid));
  return notes;
}

std::optional<PlacedError> placed_error(std::string_view message) {
  auto number = [](std::string_view digits) -> std::optional<std::size_t> {
    std::size_t value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
  };
  std::size_t at = message.rfind(kAtLine);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view place = message.substr(at + kAtLine.size());
  std::size_t column_at = place.find(kColumn);
  if (column_at == std::string_view::npos) return std::nullopt;
  auto line = number(place.substr(0, column_at));
  auto column = number(place.substr(column_at + kColumn.size()));
  if (!line || !column) return std::nullopt;
  return PlacedError{std::string(message.substr(0, at)), *line, *column};
}

constexpr const char* kInvalidTextError = "a note holds text that is not valid UTF-8";

Result<std::string> notes_file_text(const std::vector<Note>& notes) {
  std::string text;
  text.reserve(estimated_text_size(notes));
  PrettyWriter<false, TextNesting::kPlain> writer(text);
  writer.notes(notes);
  if (!writer.valid()) return err(kInvalidTextError);
  return text;
}

Status notes_file_pieces(const std::vector<Note>& notes, const std::function<bool(std::string_view)>& take) {
  constexpr std::size_t kPieceSize = 64 * 1024;
  std::string text;
  text.reserve(kPieceSize + kPieceSize / 2);
  PrettyWriter<false, TextNesting::kPlain> writer(text);
  bool taking = true;
  auto hand_over = [&] {
    if (taking && writer.valid()) taking = take(text);
    text.clear();
  };
  writer.array(notes, 0, [&](const Note& note) {
    if (!taking || !writer.valid()) return;
    writer.object(note, 1);
    if (text.size() >= kPieceSize) hand_over();
  });
  if (!writer.valid()) return err(kInvalidTextError);
  if (!text.empty()) hand_over();
  return {};
}

Result<Note> note_from_json(const OrderedJson& value) { return read_value<Note>(value, read_single_note); }

Result<UpdateNoteInput> update_note_input_from_json(const OrderedJson& value) {
  return read_value<UpdateNoteInput>(value, read_update_note_input);
}

void to_json(OrderedJson& out, const Note& note) { out = record_to<OrderedJson>(note); }
void to_json(OrderedJson& out, const NotesPage& page) { out = page_to<OrderedJson>(page); }
void to_json(OrderedJson& out, const NoteSearchHit& hit) { out = hit_to<OrderedJson>(hit.note, hit.score, hit.snippet); }
void to_json(OrderedJson& out, const NoteView& note) { out = record_to<OrderedJson>(*note.note); }
void to_json(OrderedJson& out, const NotesPageView& page) { out = page_to<OrderedJson>(page); }
void to_json(OrderedJson& out, const SearchHitsView& hits) {
  out = OrderedJson::array();
  for (const SearchHitView& hit : hits.hits) out.push_back(hit_to<OrderedJson>(*hit.note, hit.score, hit.snippet));
}

SortedJson note_to_value(const Note& note) { return record_to<SortedJson>(note); }
SortedJson notes_page_to_value(const NotesPage& page) { return page_to<SortedJson>(page); }
SortedJson search_hits_to_value(const std::vector<NoteSearchHit>& hits) {
  SortedJson out = SortedJson::array();
  for (const NoteSearchHit& hit : hits) out.push_back(hit_to<SortedJson>(hit.note, hit.score, hit.snippet));
  return out;
}

bool append_value_text(std::string& out, const Note& note, TextNesting nesting) {
  return append_text(out, nesting, estimated_text_size(note), [&](auto& writer) { writer.object(note, 0); });
}

bool append_value_text(std::string& out, const NotesPageView& page, TextNesting nesting) {
  std::size_t estimate = 100;
  for (const Note* note : page.notes) estimate += estimated_text_size(*note);
  return append_text(out, nesting, estimate, [&](auto& writer) { writer.page(page); });
}

bool append_value_text(std::string& out, const SearchHitsView& hits, TextNesting nesting) {
  std::size_t estimate = 2;
  for (const SearchHitView& hit : hits.hits) estimate += 100 + hit.snippet.size() + estimated_text_size(*hit.note);
  return append_text(out, nesting, estimate, [&](auto& writer) { writer.hits(hits); });
}

}  // namespace quillo::notes_file
