// Two of the ways text reaches another application: straight into its focused edit or
// rich-edit control, or typed as Unicode key strokes into whatever has the keyboard focus.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "platform/windowing.h"

namespace quillo::insertion {

using platform::NativeWindowHandle;

inline constexpr std::size_t kClassNameBufferUnits = 128;
inline constexpr std::chrono::milliseconds kReplaceSelectionTimeLimit{500};
inline constexpr std::size_t kRecordsPerInputCall = 512;

// Every CR LF pair becomes one LF; everything else, a lone CR included, is kept.
std::string normalize_crlf(std::string_view text);

// The class name in UTF-8 with its ASCII letters lower-cased (nothing else changed).
std::string lower_case_class_name(std::u16string_view class_name);

// Whether a window class takes the replace-selection message: exactly "edit", or containing
// "richedit", ignoring ASCII case.
bool is_edit_class(std::u16string_view class_name);

// Replaces the selection of the target's focused control (or the target itself when its
// thread names no focus) with the text, when that control is an edit or rich-edit control.
// True only when the control processed the message within the time limit; never an error.
bool try_direct_insert(platform::Windowing& windowing, NativeWindowHandle target, std::string_view text);

// Types the text as Unicode key strokes, each line break as one CR, in calls of at most 512
// records; whether the system accepted them is not known.
void type_text_as_unicode_keys(platform::Windowing& windowing, std::string_view text);

}  // namespace quillo::insertion
