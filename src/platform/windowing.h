// Windows and keyboard input, as far as text insertion and the overlay need them.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "core/result.h"
#include "platform/window_handle.h"

namespace quillo::platform {

using ThreadId = std::uint32_t;  // 0: no thread

// Extended window style bit: neither clicks nor showing activate the window.
inline constexpr std::uint64_t kNoActivateStyle = 0x08000000;

// Flags of a synthetic keyboard record.
inline constexpr std::uint32_t kKeyUpFlag = 0x0002;
inline constexpr std::uint32_t kUnicodeKeyFlag = 0x0004;

// Virtual keys the paste sends.
inline constexpr std::uint16_t kShiftKey = 0x10;
inline constexpr std::uint16_t kControlKey = 0x11;
inline constexpr std::uint16_t kVKey = 0x56;

// One synthetic keyboard record: a virtual key, or (with kUnicodeKeyFlag) one UTF-16 unit
// carried as the scan value. Time and extra information are always 0.
struct KeyInput {
  std::uint16_t virtual_key = 0;
  std::uint16_t scan = 0;
  std::uint32_t flags = 0;
  friend bool operator==(const KeyInput&, const KeyInput&) = default;
};

class Windowing {
 public:
  virtual ~Windowing() = default;

  // The window in the foreground; 0 when there is none.
  virtual NativeWindowHandle foreground_window() = 0;
  // Asks for the window to come to the foreground; the system may refuse (false).
  virtual bool set_foreground_window(NativeWindowHandle window) = 0;

  // The thread that owns the window; 0 for an unknown handle.
  virtual ThreadId window_thread(NativeWindowHandle window) = 0;
  // The window with the keyboard focus on that thread: none when the query fails, 0 when the
  // thread has no focus window.
  virtual std::optional<NativeWindowHandle> focused_control(ThreadId thread) = 0;
  // The window's class name as copied into a buffer of `buffer_units` UTF-16 units that also
  // takes the terminating zero, so at most buffer_units - 1 units; empty for an unknown handle.
  virtual std::u16string class_name(NativeWindowHandle window, std::size_t buffer_units) = 0;

  // Sends the edit control's replace-selection message with the text, which ends in a zero
  // unit, and waits at most `time_limit` for it to be processed (at once false for a hung
  // thread when `abort_if_hung`). True when the control processed it in time.
  virtual bool send_replace_selection(NativeWindowHandle control, bool can_undo,
                                      const std::u16string& zero_terminated_text,
                                      std::chrono::milliseconds time_limit, bool abort_if_hung) = 0;

  // Queues keyboard records for whatever has the keyboard focus; gives how many were accepted.
  virtual std::uint32_t send_input(std::span<const KeyInput> records) = 0;

  // The window's extended style; 0 when it cannot be read.
  virtual std::uint64_t extended_style(NativeWindowHandle window) = 0;
  virtual bool set_extended_style(NativeWindowHandle window, std::uint64_t style) = 0;
  // Puts the window at the top of the topmost band without moving, sizing or activating it
  // and recomputes its frame; the system's error text when that fails.
  virtual Status make_topmost(NativeWindowHandle window) = 0;
  // Shows the window without activating it; false when it was hidden before.
  virtual bool show_without_activation(NativeWindowHandle window) = 0;
};

}  // namespace quillo::platform
