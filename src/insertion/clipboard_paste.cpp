/*
 * Pastes text into another program by placing it on the clipboard, sending the paste keys and then
 * putting the earlier text back. `paste_text_to_focused_inner` drives the sequence, and both the
 * new text and the restored one go through `write_clipboard_text`, which adds the
 * history-exclusion formats. Only the Unicode text is saved, so other formats are not brought
 * back. The clipboard is opened and closed separately for the snapshot, the write and the restore,
 * so it isn't held while the target program reads it.
 */
#include "insertion/clipboard_paste.h"

#include <cstring>
#include <span>

#include "platform/utf16.h"

namespace quillo::insertion {

namespace {

using platform::Clipboard;

constexpr const char* kLockTextFailure = "Failed to lock clipboard memory";
constexpr const char* kLockRestoreFailure = "Failed to lock clipboard restore memory";
constexpr const char* kLockMetadataFailure = "Failed to lock clipboard metadata memory";

// Copies the bytes into a fresh movable block and places it under the format. The block is
// freed again unless the clipboard took it.
Status place_block(Clipboard& clipboard, platform::ClipboardFormat format, std::span<const std::uint8_t> bytes,
                   const char* lock_failure) {
  // The block belongs to this function until `set_data` succeeds, after which it is the
  // clipboard's and must not be released here.
  auto block = clipboard.allocate(bytes.size());
  if (!block) return std::move(block).take_error();
  std::uint8_t* memory = clipboard.lock(*block);
  if (!memory) {
    clipboard.release(*block);
    return err(lock_failure);
  }
  // An empty span may have a null pointer, which memcpy must not get even for zero bytes.
  if (!bytes.empty()) std::memcpy(memory, bytes.data(), bytes.size());
  (void)clipboard.unlock(*block);
  Status placed = clipboard.set_data(format, *block);
  if (!placed) clipboard.release(*block);
  return placed;
}

// Opens, empties, places the Unicode-text bytes and the exclusion formats, and closes; every
// failure after the open closes the clipboard again.
Status write_clipboard_text(Clipboard& clipboard, std::span<const std::uint8_t> bytes, const char* lock_failure,
                            bool* emptied) {
  // Lets the caller tell a failure that left the old content in place from one that came after it
  // was erased.
  if (emptied) *emptied = false;
  if (Status opened = clipboard.open(); !opened) return opened;
  auto fail = [&](Status failure) {
    (void)clipboard.close();
    return failure;
  };
  if (Status cleared = clipboard.empty(); !cleared) return fail(cleared);
  if (emptied) *emptied = true;
  if (Status placed = place_block(clipboard, platform::kUnicodeTextFormat, bytes, lock_failure); !placed)
    return fail(placed);
  // Placed before the close, so a program that opens the clipboard next finds the text and the
  // exclusion formats together.
  if (Status excluded = exclude_from_clipboard_history(clipboard); !excluded) return fail(excluded);
  return clipboard.close();
}

}  // namespace

// Copies the text block byte for byte, terminator included. The answer is empty when the clipboard
// can't be opened, holds no text, or the block is empty or can't be locked. The block stays the
// clipboard's, so it is unlocked but not released.
std::optional<Bytes> snapshot_clipboard_text(Clipboard& clipboard) {
  if (!clipboard.open()) return std::nullopt;
  std::optional<Bytes> snapshot;
  if (platform::MemoryBlock block = clipboard.data(platform::kUnicodeTextFormat); block != 0) {
    std::size_t size = clipboard.block_size(block);
    const std::uint8_t* memory = size == 0 ? nullptr : clipboard.lock(block);
    if (memory) {
      snapshot.emplace(memory, memory + size);
      (void)clipboard.unlock(block);
    }
  }
  (void)clipboard.close();
  return snapshot;
}

Status set_clipboard_text(Clipboard& clipboard, std::string_view text, bool* emptied) {
  std::u16string units = platform::to_utf16(text);
  // The Unicode text format has to end with a zero unit. "hi" becomes three units and so 6 bytes;
  // empty text still places 2.
  units.push_back(u'\0');
  std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(units.data()), units.size() * 2);
  return write_clipboard_text(clipboard, bytes, kLockTextFailure, emptied);
}

Status restore_clipboard_text(Clipboard& clipboard, const Bytes& snapshot) {
  // An empty snapshot counts as success and leaves the clipboard untouched. Otherwise the bytes go
  // back as they were read, with no terminator added.
  if (snapshot.empty()) return {};
  return write_clipboard_text(clipboard, snapshot, kLockRestoreFailure, nullptr);
}

platform::ClipboardFormat register_clipboard_format(Clipboard& clipboard, std::u16string_view name) {
  return clipboard.register_format(name);
}

Status set_clipboard_format_zero(Clipboard& clipboard, platform::ClipboardFormat format) {
  // Zero is what a failed registration gives. It is skipped as a success, so a format that
  // couldn't be registered doesn't stop the paste.
  if (format == 0) return {};
  static constexpr std::uint8_t kZero[4] = {0, 0, 0, 0};
  return place_block(clipboard, format, kZero, kLockMetadataFailure);
}

// The clipboard must already be open and emptied, as in `write_clipboard_text`. The first format
// that can't be placed ends the loop, and its failure becomes that of the whole write.
Status exclude_from_clipboard_history(Clipboard& clipboard) {
  platform::ClipboardFormat formats[std::size(kExclusionFormats)];
  for (std::size_t i = 0; i < std::size(kExclusionFormats); ++i)
    formats[i] = register_clipboard_format(clipboard, kExclusionFormats[i]);
  for (platform::ClipboardFormat format : formats)
    if (Status placed = set_clipboard_format_zero(clipboard, format); !placed) return placed;
  return {};
}

std::optional<NativeWindowHandle> read_last_foreground_window(platform::ForegroundMemory& foreground) {
  auto remembered = foreground.last_foreground_window.read();
  // Flattens two levels: a failed read and a read that found no remembered window both give an
  // empty answer.
  return remembered ? *remembered : std::nullopt;
}

Status paste_text_to_focused_inner(const platform::Platform& platform, std::string_view text,
                                   platform::ForegroundMemory& foreground, PasteKeys keys) {
  // Taken before the write, which erases the clipboard. Without a snapshot nothing is restored
  // later, and the pasted text stays there.
  std::optional<Bytes> snapshot = snapshot_clipboard_text(platform.clipboard);

  bool emptied = false;
  if (Status placed = set_clipboard_text(platform.clipboard, text, &emptied); !placed) {
    // Restores only if the old content was really erased. A failure of the restore is dropped so
    // that the caller gets the original error.
    if (emptied && snapshot) (void)restore_clipboard_text(platform.clipboard, *snapshot);
    return placed;
  }

  NativeWindowHandle window = platform.windowing.foreground_window();
  // The remembered window is a fallback for when no window is in the foreground. If neither
  // exists, the keys are still sent after a different wait.
  if (window == 0) window = read_last_foreground_window(foreground).value_or(0);
  if (window != 0) {
    platform.windowing.set_foreground_window(window);
    // Activation takes time, and keys sent too early could go to another window.
    platform.clock.sleep_for(kRefocusWait);
  } else {
    platform.clock.sleep_for(kNoWindowWait);
  }

  using platform::KeyInput;
  // Modifiers go down before V and come up after it, in reverse order; one left without its key-up
  // would stay pressed for the user. The Shift variant sends six events, the plain one four.
  if (keys == PasteKeys::ControlShiftV) {
    const KeyInput paste_keys[] = {
        {platform::kControlKey, 0, 0},
        {platform::kShiftKey, 0, 0},
        {platform::kVKey, 0, 0},
        {platform::kVKey, 0, platform::kKeyUpFlag},
        {platform::kShiftKey, 0, platform::kKeyUpFlag},
        {platform::kControlKey, 0, platform::kKeyUpFlag},
    };
    platform.windowing.send_input(paste_keys);
  } else {
    const KeyInput paste_keys[] = {
        {platform::kControlKey, 0, 0},
        {platform::kVKey, 0, 0},
        {platform::kVKey, 0, platform::kKeyUpFlag},
        {platform::kControlKey, 0, platform::kKeyUpFlag},
    };
    platform.windowing.send_input(paste_keys);
  }

  // The target reads the clipboard some time after the keys arrive, so restoring at once could
  // make it paste the old text.
  platform.clock.sleep_for(kRestoreDelay);
  if (snapshot) (void)restore_clipboard_text(platform.clipboard, *snapshot);
  // Success means the text was placed and the keys were sent; neither the target's reaction nor a
  // failed restore is reported.
  return {};
}

}  // namespace quillo::insertion
