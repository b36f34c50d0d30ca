/*
 * Converts UTF-8 text to UTF-16 and hands it to another application's window, either as one
 * replace-selection message or as batches of synthetic key records. Both routes reduce CR LF to LF
 * first and then expand each LF to the break they send: CR LF in the message, a single CR when
 * typing. The class-name helpers decide whether the message route applies, and its false result
 * leaves the caller free to try another way.
 */
#include "insertion/direct_insert.h"

#include <algorithm>
#include <span>
#include <vector>

#include "platform/utf16.h"

namespace quillo::insertion {

namespace {

// After normalize_crlf: each LF becomes `line_break`.
std::string replace_line_feeds(std::string_view text, std::string_view line_break) {
  std::string out;
  out.reserve(text.size());
  for (char c : normalize_crlf(text)) {
    if (c == '\n') {
      out += line_break;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::string normalize_crlf(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Only the CR of a pair is dropped; the next pass appends its LF, so "a\r\nb" gives "a\nb".
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i];
  }
  return out;
}

std::string lower_case_class_name(std::u16string_view class_name) {
  std::string name = platform::to_utf8(class_name);
  std::transform(name.begin(), name.end(), name.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return name;
}

bool is_edit_class(std::u16string_view class_name) {
  std::string name = lower_case_class_name(class_name);
  return name == "edit" || name.find("richedit") != std::string::npos;
}

bool try_direct_insert(platform::Windowing& windowing, NativeWindowHandle target, std::string_view text) {
  if (target == 0) return false;
  NativeWindowHandle control = target;
  if (platform::ThreadId thread = windowing.window_thread(target); thread != 0) {
    auto focus = windowing.focused_control(thread);
    // With no thread or no focused control, the target window itself is tested and receives the
    // message.
    if (focus && *focus != 0) control = *focus;
  }
  std::u16string class_name = windowing.class_name(control, kClassNameBufferUnits);
  if (class_name.empty() || !is_edit_class(class_name)) return false;
  std::u16string units = platform::to_utf16(replace_line_feeds(text, "\r\n"));
  // The replace-selection message takes a zero-terminated string, so the terminator travels in the
  // buffer.
  units.push_back(u'\0');
  return windowing.send_replace_selection(control, /*can_undo=*/true, units, kReplaceSelectionTimeLimit,
                                          /*abort_if_hung=*/true);
}

void type_text_as_unicode_keys(platform::Windowing& windowing, std::string_view text) {
  std::u16string units = platform::to_utf16(replace_line_feeds(text, "\r"));
  // One press and one release per UTF-16 unit: a character stored as a surrogate pair takes four
  // records.
  std::vector<platform::KeyInput> records;
  records.reserve(units.size() * 2);
  for (char16_t unit : units) {
    records.push_back({0, static_cast<std::uint16_t>(unit), platform::kUnicodeKeyFlag});
    records.push_back({0, static_cast<std::uint16_t>(unit), platform::kUnicodeKeyFlag | platform::kKeyUpFlag});
  }
  std::span<const platform::KeyInput> rest(records);
  while (!rest.empty()) {
    // 300 units make 600 records, sent as 512 and then 88. The limit is even, so a press and its
    // release stay in the same call.
    std::size_t count = std::min(rest.size(), kRecordsPerInputCall);
    windowing.send_input(rest.first(count));
    rest = rest.subspan(count);
  }
}

}  // namespace quillo::insertion
