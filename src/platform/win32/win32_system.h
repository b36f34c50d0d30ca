// The platform interfaces on the Win32 API: windows and keyboard input (user32), the clipboard
// and its movable memory blocks (user32, kernel32), window regions (gdi32). Each call is the
// system's own, one for one, so the flows above see exactly what Windows does; failures carry
// the system's error text (win32_error.h).
#pragma once

#include <windows.h>

#include "platform/clock.h"
#include "platform/platform.h"

namespace quillo::platform::win32 {

// The system calls whose arguments decide what other programs receive: the key records, the
// edit control's message and its time limit, the clipboard's blocks. The system's own unless a
// test records them.
struct Win32Calls {
  decltype(&::SendInput) send_input = ::SendInput;
  decltype(&::SendMessageTimeoutW) send_message_timeout = ::SendMessageTimeoutW;
  decltype(&::GlobalAlloc) global_alloc = ::GlobalAlloc;
  decltype(&::SetClipboardData) set_clipboard_data = ::SetClipboardData;
};

class Win32System final : public Windowing, public Clipboard, public Regions {
 public:
  explicit Win32System(const Win32Calls& calls = {}) : calls_(calls) {}

  // ---- Windowing
  NativeWindowHandle foreground_window() override;
  bool set_foreground_window(NativeWindowHandle window) override;
  ThreadId window_thread(NativeWindowHandle window) override;
  std::optional<NativeWindowHandle> focused_control(ThreadId thread) override;
  std::u16string class_name(NativeWindowHandle window, std::size_t buffer_units) override;
  bool send_replace_selection(NativeWindowHandle control, bool can_undo, const std::u16string& zero_terminated_text,
                              std::chrono::milliseconds time_limit, bool abort_if_hung) override;
  std::uint32_t send_input(std::span<const KeyInput> records) override;
  std::uint64_t extended_style(NativeWindowHandle window) override;
  bool set_extended_style(NativeWindowHandle window, std::uint64_t style) override;
  Status make_topmost(NativeWindowHandle window) override;
  bool show_without_activation(NativeWindowHandle window) override;

  // ---- Clipboard
  Status open() override;
  Status close() override;
  Status empty() override;
  MemoryBlock data(ClipboardFormat format) override;
  Status set_data(ClipboardFormat format, MemoryBlock block) override;
  ClipboardFormat register_format(std::u16string_view name) override;
  Result<MemoryBlock> allocate(std::size_t bytes) override;
  std::size_t block_size(MemoryBlock block) override;
  std::uint8_t* lock(MemoryBlock block) override;
  bool unlock(MemoryBlock block) override;
  void release(MemoryBlock block) override;

  // ---- Regions
  RegionHandle create_rect(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom) override;
  RegionHandle create_round_rect(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom,
                                 std::int32_t ellipse_width, std::int32_t ellipse_height) override;
  bool combine_union(RegionHandle destination, RegionHandle a, RegionHandle b) override;
  bool destroy(RegionHandle region) override;
  bool set_window_region(NativeWindowHandle window, RegionHandle region, bool redraw) override;

 private:
  Win32Calls calls_;
};

// The system's facilities with real sleeps, for the program's managed state.
struct Win32Platform {
  Win32System system;
  SystemClock clock;
  Platform platform{system, system, system, clock};
};

}  // namespace quillo::platform::win32
