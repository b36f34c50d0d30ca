#include "mcp_host/json_text.h"

#include <algorithm>
#include <vector>

namespace quillo::mcp_host {
namespace {

// glibc's block for a request of n bytes: 8 bytes of header, rounded up to 16, at least 32; a
// free block it reuses may be 16 bytes larger still, when what would be left of it is too small
// to keep.
constexpr std::size_t allocated(std::size_t n) { return std::max<std::size_t>(32, (n + 8 + 15) / 16 * 16) + 16; }

// A value's place in its array: the vector doubles its capacity, so at the moment it grows the
// old and the new buffer are both held, three places for every element at most.
constexpr std::size_t kArrayPlaceBytes = 3 * sizeof(SortedJson);
// What the value itself holds beyond its place.
constexpr std::size_t kObjectBytes = allocated(sizeof(SortedJson::object_t));
constexpr std::size_t kArrayBytes = allocated(sizeof(SortedJson::array_t));
constexpr std::size_t kStringBytes = allocated(sizeof(SortedJson::string_t));
// An object member: the tree's node, its three links and colour beside the key and the value.
constexpr std::size_t kMemberBytes = allocated(4 * sizeof(void*) + sizeof(SortedJson::string_t) + sizeof(SortedJson));
// The characters of a string, outside the string object once they do not fit inside it.
constexpr std::size_t kInlineChars = 15;
constexpr std::size_t text_bytes(std::size_t length) { return length > kInlineChars ? allocated(length + 1) : 0; }
// The reader keeps what it has read since the start of the last string or number as the
// token's raw text, and the string's or number's characters as its value, each in a buffer that
// doubles as it grows and keeps its size for the tokens after it. When it fails, its error text
// quotes the raw text, copied over several times while the text is put together. Per byte of the
// longest raw text and of the longest string or number, these bound both.
constexpr std::size_t kRawTextBytesPerByte = 8;
// The error text writes each control character of the raw text as <U+000A>: eight bytes for one.
constexpr std::size_t kQuotedControlGrowth = 7;
bool is_control(char c) { return static_cast<unsigned char>(c) <= 0x1F; }
constexpr std::size_t kTokenValueBytesPerByte = 4;
// The reader's stack of open containers and the rest of its state.
constexpr std::size_t kReaderBytes = 4096;

bool is_white_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The reader's error text quotes the token it stopped at, which can be the whole message: cut
// at a character's start, so that the failure line a transport writes stays a line.
constexpr std::size_t kMaxErrorTextBytes = 300;
std::string bounded_error_text(std::string text) {
  if (text.size() <= kMaxErrorTextBytes) return text;
  std::size_t cut = kMaxErrorTextBytes;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  text.resize(cut);
  return text + "...";
}

}  // namespace

// Strings are measured by their bytes as written, escapes included, which is never less than
// what they hold once read. Every value counts once, however the text around it is broken, so
// a text cut short or spoilt never costs the reader more than the bound.
//
// The raw text runs from the start of the last string or number on, the white space, brackets
// and literals after it included. Its length here adds the growth of the control characters
// that an error text would quote: those read before a byte where the reader may fail, which is
// any byte but white space, the white space that breaks off a number or literal, and the end of
// a text whose value is not complete. (White space read past at the end of a whole value is
// never quoted.) A control character in a string, or outside one other than the tab, line feed
// and carriage return, is where the reader fails for certain, so the pass stops there: the
// reader reads nothing after it.
JsonTextMeasure measure_json_text(std::string_view text) {
  JsonTextMeasure measure;
  std::size_t values = 0;
  std::vector<bool> open_is_object;  // the open containers, innermost last
  bool key_next = false;             // inside an object, after its brace or a comma
  bool top_value_seen = false;
  std::size_t token_start = 0, longest_raw_text = 0, longest_value = 0, value_length = 0;
  std::size_t controls = 0, quoted_controls = 0;  // since the token's start
  auto token_starts = [&](std::size_t at) {
    longest_raw_text = std::max(longest_raw_text, at - token_start + kQuotedControlGrowth * quoted_controls);
    token_start = at;
    controls = quoted_controls = 0;
  };
  auto may_fail_here = [&] { quoted_controls = controls; };
  bool in_scalar = false;  // a number or literal
  auto value_starts = [&] {
    // A member's value sits in its node, counted with its key; every other value has a place.
    if (open_is_object.empty() || !open_is_object.back()) values += kArrayPlaceBytes;
    if (open_is_object.empty()) top_value_seen = true;
  };
  std::size_t stop = text.size();  // where the reader fails for certain, or the end
  for (std::size_t i = 0; i < stop; ++i) {
    const char c = text[i];
    if (is_white_space(c)) {
      if (c != ' ') ++controls;
      if (in_scalar) may_fail_here();
      in_scalar = false;
      continue;
    }
    if (is_control(c)) {
      ++controls;
      may_fail_here();
      stop = i + 1;
      break;
    }
    may_fail_here();
    if (c != '"' && c != '{' && c != '[' && c != '}' && c != ']' && c != ',' && c != ':') {
      if (!in_scalar) {
        value_starts();
        value_length = 0;
        if (c == '-' || (c >= '0' && c <= '9')) token_starts(i);
      }
      in_scalar = true;
      longest_value = std::max(longest_value, ++value_length);
      continue;
    }
    in_scalar = false;
    switch (c) {
      case '"': {
        token_starts(i);
        std::size_t end = i + 1;
        while (end < text.size() && text[end] != '"' && !is_control(text[end])) {
          if (text[end] == '\\' && end + 1 < text.size() && is_control(text[end + 1])) {
            ++end;
            break;
          }
          end += text[end] == '\\' ? 2 : 1;
        }
        const std::size_t length = std::min(end, text.size()) - i - 1;
        if (end < text.size() && is_control(text[end])) {
          controls = 1;
          may_fail_here();
          stop = end + 1;
        }
        longest_value = std::max(longest_value, length);
        if (key_next) {
          values += kMemberBytes + text_bytes(length);
          key_next = false;
        } else {
          value_starts();
          values += kStringBytes + text_bytes(length);
        }
        i = end;
        break;
      }
      case '{':
      case '[':
        value_starts();
        values += c == '{' ? kObjectBytes : kArrayBytes;
        open_is_object.push_back(c == '{');
        key_next = c == '{';
        measure.depth = std::max(measure.depth, open_is_object.size());
        if (measure.depth > kMaxJsonDepth) stop = i + 1;
        break;
      case '}':
      case ']':
        if (!open_is_object.empty()) open_is_object.pop_back();
        key_next = false;
        break;
      case ',': key_next = !open_is_object.empty() && open_is_object.back(); break;
      case ':': key_next = false; break;
      default: break;
    }
  }
  // The end of a text whose value is not complete is a failure, which quotes the white space
  // before it; so is the end of a number or literal.
  if (stop == text.size() && (in_scalar || !open_is_object.empty() || !top_value_seen)) may_fail_here();
  token_starts(std::min(stop, text.size()));
  measure.parse_bytes = kReaderBytes + values + kRawTextBytesPerByte * (longest_raw_text + 1) +
                        kTokenValueBytesPerByte * (longest_value + 1);
  return measure;
}

Result<SortedJson> parse_json_message(std::string_view text) {
  if (measure_json_text(text).depth > kMaxJsonDepth)
    return err("JSON nesting is deeper than " + std::to_string(kMaxJsonDepth) + " levels");
  try {
    return SortedJson::parse(text);
  } catch (const SortedJson::exception& e) {
    return err(bounded_error_text(e.what()));
  }
}

// Every string the server prints is valid UTF-8 (the reader and the notes file check it), so
// the replacing handler never changes text; it only keeps printing from throwing.
std::string compact_json(const SortedJson& value) {
  return value.dump(-1, ' ', false, SortedJson::error_handler_t::replace);
}

std::string pretty_json(const SortedJson& value) {
  return value.dump(2, ' ', false, SortedJson::error_handler_t::replace);
}

}  // namespace quillo::mcp_host
