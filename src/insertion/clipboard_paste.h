// Delivering text through the clipboard: the text goes on the clipboard as Unicode text marked
// to stay out of clipboard history, cloud clipboard and clipboard monitors, Ctrl+V is sent, and
// 180 ms later the clipboard's earlier Unicode text is put back.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "platform/foreground_memory.h"
#include "platform/platform.h"

namespace quillo::insertion {

using Bytes = std::vector<std::uint8_t>;
using platform::NativeWindowHandle;

inline constexpr std::chrono::milliseconds kRefocusWait{100};
inline constexpr std::chrono::milliseconds kNoWindowWait{20};
inline constexpr std::chrono::milliseconds kRestoreDelay{180};

// The formats that keep the program's clipboard writes out of history, cloud and monitors, in
// the order they are placed.
inline constexpr std::u16string_view kExclusionFormats[] = {
    u"ExcludeClipboardContentFromMonitorProcessing",
    u"CanIncludeInClipboardHistory",
    u"CanUploadToCloudClipboard",
};

// The clipboard's Unicode-text block, every byte of it at the size the system reports (its
// zero unit and any slack included); none when the clipboard cannot be opened or holds none.
std::optional<Bytes> snapshot_clipboard_text(platform::Clipboard& clipboard);

// Puts the text on the clipboard as Unicode text with the exclusion formats. `emptied`, when
// given, tells whether the clipboard's earlier content was dropped before a failure.
Status set_clipboard_text(platform::Clipboard& clipboard, std::string_view text, bool* emptied = nullptr);

// Puts a snapshot back unchanged, with the exclusion formats; an empty snapshot does nothing.
Status restore_clipboard_text(platform::Clipboard& clipboard, const Bytes& snapshot);

// Places the three exclusion formats, each a 32-bit zero, on the open clipboard.
Status exclude_from_clipboard_history(platform::Clipboard& clipboard);
platform::ClipboardFormat register_clipboard_format(platform::Clipboard& clipboard, std::u16string_view name);
// A format id of 0 (its registration failed) is skipped.
Status set_clipboard_format_zero(platform::Clipboard& clipboard, platform::ClipboardFormat format);

// The remembered foreground window; none also when its lock is broken.
std::optional<NativeWindowHandle> read_last_foreground_window(platform::ForegroundMemory& foreground);

// The keys that paste: Ctrl+V, or Ctrl+Shift+V for a terminal (insertion/terminal_input.h).
enum class PasteKeys { ControlV, ControlShiftV };

// The whole paste. Success means the text was placed on the clipboard; whether the target took
// the paste is not known. When placing fails after the clipboard was emptied, the snapshot is
// put back before the error is returned, so the user's text is not lost.
Status paste_text_to_focused_inner(const platform::Platform& platform, std::string_view text,
                                   platform::ForegroundMemory& foreground, PasteKeys keys = PasteKeys::ControlV);

}  // namespace quillo::insertion
