/*
 * Serves the windowing, clipboard and region interfaces by casting integer handles to Win32 types
 * and passing each call on. Four calls go through the replaceable table in calls_, the rest
 * straight to the system, and the object holds no other state. A clipboard write allocates, locks,
 * fills and unlocks a block, then runs open, empty, set_data and close in that order.
 */
#include "platform/win32/win32_system.h"

#include <windows.h>

#include <string>
#include <vector>

#include "platform/win32/win32_error.h"

namespace quillo::platform::win32 {
namespace {

HWND hwnd(NativeWindowHandle window) { return reinterpret_cast<HWND>(window); }
HANDLE handle(MemoryBlock block) { return reinterpret_cast<HANDLE>(block); }
HRGN hrgn(RegionHandle region) { return reinterpret_cast<HRGN>(region); }

// Takes the result straight from the system call, because another call in between could overwrite
// the last error read here.
Status succeeded_or_last_error(BOOL succeeded) {
  if (succeeded) return {};
  return err(last_error_text());
}

}  // namespace

// ---- Windowing

NativeWindowHandle Win32System::foreground_window() {
  return reinterpret_cast<NativeWindowHandle>(::GetForegroundWindow());
}

bool Win32System::set_foreground_window(NativeWindowHandle window) { return ::SetForegroundWindow(hwnd(window)) != 0; }

ThreadId Win32System::window_thread(NativeWindowHandle window) {
  return ::GetWindowThreadProcessId(hwnd(window), nullptr);
}

std::optional<NativeWindowHandle> Win32System::focused_control(ThreadId thread) {
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  // An empty optional means the query failed; 0 means it worked and the thread has no focused
  // window.
  if (!::GetGUIThreadInfo(thread, &info)) return std::nullopt;
  return reinterpret_cast<NativeWindowHandle>(info.hwndFocus);
}

std::u16string Win32System::class_name(NativeWindowHandle window, std::size_t buffer_units) {
  if (buffer_units == 0) return {};
  std::vector<wchar_t> buffer(buffer_units);
  // The size counts the closing zero, so 8 units return at most 7 and cut a longer name.
  int copied = ::GetClassNameW(hwnd(window), buffer.data(), static_cast<int>(buffer_units));
  if (copied <= 0) return {};
  return std::u16string(reinterpret_cast<const char16_t*>(buffer.data()), static_cast<std::size_t>(copied));
}

bool Win32System::send_replace_selection(NativeWindowHandle control, bool can_undo,
                                         const std::u16string& zero_terminated_text,
                                         std::chrono::milliseconds time_limit, bool abort_if_hung) {
  // True says the control handled the message in time, not that its text changed: this message
  // returns no value.
  return calls_.send_message_timeout(hwnd(control), EM_REPLACESEL, can_undo ? TRUE : FALSE,
                                     reinterpret_cast<LPARAM>(zero_terminated_text.c_str()),
                                     abort_if_hung ? SMTO_ABORTIFHUNG : SMTO_NORMAL,
                                     static_cast<UINT>(time_limit.count()), nullptr) != 0;
}

std::uint32_t Win32System::send_input(std::span<const KeyInput> records) {
  std::vector<INPUT> inputs(records.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    inputs[i].type = INPUT_KEYBOARD;
    inputs[i].ki.wVk = records[i].virtual_key;
    inputs[i].ki.wScan = records[i].scan;
    inputs[i].ki.dwFlags = records[i].flags;
    inputs[i].ki.time = 0;
    inputs[i].ki.dwExtraInfo = 0;
  }
  // One call keeps other input from landing between the records; the count returned falls below
  // the batch size when some were blocked.
  return calls_.send_input(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

std::uint64_t Win32System::extended_style(NativeWindowHandle window) {
  return static_cast<std::uint64_t>(::GetWindowLongPtrW(hwnd(window), GWL_EXSTYLE));
}

// Replaces the whole style, so adding one bit means starting from extended_style().
bool Win32System::set_extended_style(NativeWindowHandle window, std::uint64_t style) {
  // The previous style comes back, and may be 0: only the error code tells a failure.
  ::SetLastError(ERROR_SUCCESS);
  LONG_PTR previous = ::SetWindowLongPtrW(hwnd(window), GWL_EXSTYLE, static_cast<LONG_PTR>(style));
  return previous != 0 || ::GetLastError() == ERROR_SUCCESS;
}

// The size and move flags make the four zeros ignored, no-activate leaves the focus alone, and
// frame-changed applies a style set earlier.
Status Win32System::make_topmost(NativeWindowHandle window) {
  return succeeded_or_last_error(::SetWindowPos(hwnd(window), HWND_TOPMOST, 0, 0, 0, 0,
                                                SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE | SWP_FRAMECHANGED));
}

// Returns whether the window was visible before, so false on a first show is no failure.
bool Win32System::show_without_activation(NativeWindowHandle window) {
  return ::ShowWindow(hwnd(window), SW_SHOWNOACTIVATE) != 0;
}

// ---- Clipboard

Status Win32System::open() { return succeeded_or_last_error(::OpenClipboard(nullptr)); }

Status Win32System::close() { return succeeded_or_last_error(::CloseClipboard()); }

Status Win32System::empty() { return succeeded_or_last_error(::EmptyClipboard()); }

// The clipboard keeps ownership: use the block only while the clipboard is open and never release
// it.
MemoryBlock Win32System::data(ClipboardFormat format) {
  return reinterpret_cast<MemoryBlock>(::GetClipboardData(format));
}

// On success the system owns the block; after a failure the caller must still release it.
Status Win32System::set_data(ClipboardFormat format, MemoryBlock block) {
  return succeeded_or_last_error(calls_.set_clipboard_data(format, handle(block)) != nullptr);
}

ClipboardFormat Win32System::register_format(std::u16string_view name) {
  // The view need not end in a zero, which the system call requires.
  std::wstring terminated(name.begin(), name.end());
  return ::RegisterClipboardFormatW(terminated.c_str());
}

Result<MemoryBlock> Win32System::allocate(std::size_t bytes) {
  // The clipboard needs movable memory, so this is a handle, and lock() gives the address.
  HGLOBAL block = calls_.global_alloc(GMEM_MOVEABLE, bytes);
  if (block == nullptr) return err(last_error_text());
  return reinterpret_cast<MemoryBlock>(block);
}

std::size_t Win32System::block_size(MemoryBlock block) { return ::GlobalSize(handle(block)); }

std::uint8_t* Win32System::lock(MemoryBlock block) { return static_cast<std::uint8_t*>(::GlobalLock(handle(block))); }

bool Win32System::unlock(MemoryBlock block) {
  // 0 with no error: the last lock is gone; ERROR_NOT_LOCKED: there was none to release.
  ::SetLastError(ERROR_SUCCESS);
  // A nonzero result means other locks remain, which is also success.
  return ::GlobalUnlock(handle(block)) != 0 || ::GetLastError() == ERROR_SUCCESS;
}

void Win32System::release(MemoryBlock block) { ::GlobalFree(handle(block)); }

// ---- Regions

RegionHandle Win32System::create_rect(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom) {
  return reinterpret_cast<RegionHandle>(::CreateRectRgn(left, top, right, bottom));
}

RegionHandle Win32System::create_round_rect(std::int32_t left, std::int32_t top, std::int32_t right,
                                            std::int32_t bottom, std::int32_t ellipse_width,
                                            std::int32_t ellipse_height) {
  return reinterpret_cast<RegionHandle>(::CreateRoundRectRgn(left, top, right, bottom, ellipse_width, ellipse_height));
}

// The destination must already exist; an empty union still counts as success.
bool Win32System::combine_union(RegionHandle destination, RegionHandle a, RegionHandle b) {
  return ::CombineRgn(hrgn(destination), hrgn(a), hrgn(b), RGN_OR) != ERROR;
}

bool Win32System::destroy(RegionHandle region) { return ::DeleteObject(hrgn(region)) != 0; }

// A region of 0 removes the window's region, so the whole window is drawn again.
bool Win32System::set_window_region(NativeWindowHandle window, RegionHandle region, bool redraw) {
  return ::SetWindowRgn(hwnd(window), hrgn(region), redraw ? TRUE : FALSE) != 0;
}

}  // namespace quillo::platform::win32
