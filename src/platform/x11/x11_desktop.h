// The platform of the Linux desktop program on an X display (XWayland included).
//
// The foreground window, key input and the clipboard are the display's: the foreground window
// is the window manager's active window (`_NET_ACTIVE_WINDOW`), or without a window manager the
// top-level client window holding the input focus; key records become XTest key events; the
// clipboard is the CLIPBOARD selection. The program's own windows, their styles and regions stay
// as LinuxDesktop carries them out through the framework.
//
// Every X call runs on one thread of the desktop's own, over a connection of its own, which also
// answers other programs' requests for the text the desktop put on the clipboard.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux_desktop.h"
#include "platform/x11/x11_keys.h"

namespace quillo::platform::x11 {

// Bounds of the waits for other programs: a clipboard owner's answer, and the target's fetch of
// pasted text before the clipboard is given back its earlier content.
inline constexpr std::chrono::milliseconds kSelectionAnswerLimit{1000};
inline constexpr std::chrono::milliseconds kPasteFetchLimit{1000};
// The snapshot of another program's clipboard text, however the owner sends it (in pieces, slowly
// or without end), takes at most this long in all and keeps at most this many bytes; past either
// it is given up and the clipboard counts as holding no text.
inline constexpr std::chrono::milliseconds kClipboardSnapshotLimit = kSelectionAnswerLimit;
inline constexpr std::size_t kClipboardSnapshotMaxBytes = 16 * 1024 * 1024;
// A text sent in pieces to a program that stops taking them is dropped after this long.
inline constexpr std::chrono::milliseconds kIncrementalTransferStall{10000};
// Spare keycodes bound for typing get their empty mapping back this long after the last typing,
// once the target has handled the key events (it answers a _NET_WM_PING after them).
inline constexpr std::chrono::milliseconds kMappingRestoreDelay{300};
// For a target that answers pings: how long typing waits (blocking) for it to handle the keys sent
// so far before a keycode is bound anew, and how long the mapping's restore waits (in the
// background) for the same.
inline constexpr std::chrono::milliseconds kTargetCatchUpLimit{5000};
inline constexpr std::chrono::milliseconds kMappingRestoreLimit{60000};
// For a target that does not answer pings: a spare keycode typed less than this long ago is not
// bound to another keysym yet.
inline constexpr std::chrono::milliseconds kRebindSettle{100};

class X11Desktop : public LinuxDesktop {
 public:
  // Connects to the display (null: $DISPLAY); null when no X display can be opened.
  static std::shared_ptr<X11Desktop> connect(const char* display_name = nullptr);
  ~X11Desktop() override;

  NativeWindowHandle foreground_window() override;
  bool set_foreground_window(NativeWindowHandle window) override;
  ThreadId window_thread(NativeWindowHandle window) override;
  std::optional<NativeWindowHandle> focused_control(ThreadId thread) override;
  std::u16string class_name(NativeWindowHandle window, std::size_t buffer_units) override;
  // X has no edit-control message: always false, so the flow goes on to the clipboard paste.
  bool send_replace_selection(NativeWindowHandle control, bool can_undo, const std::u16string& zero_terminated_text,
                              std::chrono::milliseconds time_limit, bool abort_if_hung) override;
  std::uint32_t send_input(std::span<const KeyInput> records) override;

  Status open() override;
  Status close() override;
  Status empty() override;
  MemoryBlock data(ClipboardFormat format) override;
  Status set_data(ClipboardFormat format, MemoryBlock block) override;
  ClipboardFormat register_format(std::u16string_view name) override;

  // The keysyms of each keycode as the server has them now, from the first keycode on.
  struct KeyboardMapping {
    int first_keycode = 0;
    int keysyms_per_keycode = 0;
    std::vector<Keysym> keysyms;
  };
  KeyboardMapping keyboard_mapping();
  // Waits until the keycodes bound for typing have their earlier mapping back.
  void wait_for_mapping_restored();
  // Waits until every text sent in pieces went out whole (or its requestor gave up).
  void wait_for_transfers_done();

  class Connection;

 private:
  explicit X11Desktop(std::unique_ptr<Connection> connection);

  std::unique_ptr<Connection> connection_;
  std::mutex clipboard_mutex_;
  std::optional<std::thread::id> clipboard_opener_;
  bool clipboard_emptied_ = false;
  std::optional<std::u16string> clipboard_pending_text_;
  std::vector<MemoryBlock> clipboard_served_blocks_;
  std::map<std::u16string, ClipboardFormat, std::less<>> registered_formats_;
};

}  // namespace quillo::platform::x11
