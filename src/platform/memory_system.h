// In-memory backend of the platform interfaces. It keeps the state the real system would
// (windows with classes, threads and focus, edit controls with text and selection, a clipboard
// of movable blocks, regions) and lets every call fail on demand. Unit tests drive it; the Linux
// desktop program uses it for the facilities that have no Linux form yet (linux_desktop.h).
//
// Behaviour that the flows rely on:
// - the replace-selection message replaces an edit control's selection and leaves the caret
//   after the new text; a hung thread or a control slower than the time limit answers false;
// - Unicode key records type into the keyboard target (the focus control of the foreground
//   window's thread, else the foreground window); Ctrl+V pastes the clipboard's Unicode text
//   into that target `paste_delay` after the V key-down, on the clock;
// - memory blocks may be larger than asked (`allocation_slack`), and blocks and regions are
//   counted so a leak shows.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/clipboard.h"
#include "platform/clock.h"
#include "platform/regions.h"
#include "platform/system_error.h"
#include "platform/windowing.h"

namespace quillo::platform {

// Every call that can be made to fail.
enum class Op {
  SetForegroundWindow,
  FocusedControl,
  ClassName,
  ReplaceSelection,
  SendInput,
  ExtendedStyle,
  SetExtendedStyle,
  MakeTopmost,
  ShowWithoutActivation,
  OpenClipboard,
  CloseClipboard,
  EmptyClipboard,
  ClipboardData,
  SetClipboardData,
  RegisterFormat,
  Allocate,
  BlockSize,
  Lock,
  Unlock,
  CreateRect,
  CreateRoundRect,
  CombineRegions,
  DestroyRegion,
  SetWindowRegion,
};

// Makes calls of `op` fail: the first `skip` calls from now succeed, then `times` calls fail
// (a negative count: every later call), each with this error code.
struct Fault {
  Op op;
  int skip = 0;
  int times = 1;
  std::uint32_t code = kErrorAccessDenied;
};

// One shape of a region: a rectangle, with rounded corners when the ellipse is not 0 by 0.
struct RegionShape {
  std::int32_t left = 0, top = 0, right = 0, bottom = 0;
  std::int32_t ellipse_width = 0, ellipse_height = 0;
  friend bool operator==(const RegionShape&, const RegionShape&) = default;
};

// One clipboard call as it happened, for checking the order of steps.
struct ClipboardEvent {
  std::string call;  // "open", "close", "empty", "data", "set_data"
  std::thread::id thread;
  bool ok = true;
};

class MemorySystem : public Windowing, public Clipboard, public Regions {
 public:
  // `clock` carries the simulated delays (slow controls, the paste) and their scheduled effects.
  // Without `keep_call_records` the calls are served but not recorded (the readers below that
  // list calls stay empty), so a long-running program does not collect them.
  explicit MemorySystem(ManualClock& clock, bool keep_call_records = true);

  // ---- setting the scene
  struct AppWindows {
    NativeWindowHandle window = 0;   // the top-level window
    NativeWindowHandle control = 0;  // its control with the focus (0 when it has none)
    ThreadId thread = 0;
  };
  // A top-level window of `window_class` on a thread of its own; when `control_class` is
  // given, a child control of that class holds the thread's focus.
  AppWindows add_application(std::u16string window_class, std::optional<std::u16string> control_class = {});
  // A window of this class on the given thread (a new thread for 0).
  NativeWindowHandle add_window(std::u16string window_class, ThreadId thread = 0);
  void set_thread_focus(ThreadId thread, NativeWindowHandle control);
  // Gives the window edit behaviour with this text and selection.
  void make_edit(NativeWindowHandle window, std::u16string text = {}, std::size_t selection_start = 0,
                 std::size_t selection_end = 0);
  void set_hung(NativeWindowHandle window, bool hung);
  void set_response_time(NativeWindowHandle window, milliseconds time);
  void set_foreground(NativeWindowHandle window);  // 0: none
  void refuse_foreground(bool refuse);
  // Another program holds the clipboard open: every open fails with "access denied".
  void hold_clipboard_elsewhere(bool held);
  // Another program's clipboard content: Unicode text with a zero unit and `slack` extra bytes
  // (filled with 0xAB), plus any other formats given as raw bytes.
  void put_clipboard_text_from_elsewhere(const std::u16string& text, std::size_t slack = 0);
  void put_clipboard_format_from_elsewhere(ClipboardFormat format, std::vector<std::uint8_t> bytes);
  void set_allocation_slack(std::size_t bytes);
  void set_paste_delay(milliseconds delay);
  void inject(Fault fault);
  void clear_faults();

  // ---- reading the outcome
  std::u16string edit_text(NativeWindowHandle window) const;
  // What a window without edit behaviour received as typed or pasted text.
  std::u16string received_text(NativeWindowHandle window) const;
  NativeWindowHandle foreground() const;
  std::vector<NativeWindowHandle> set_foreground_calls() const;
  std::vector<std::vector<KeyInput>> input_batches() const;
  std::vector<std::u16string> replace_selection_messages() const;
  bool clipboard_open() const;
  std::vector<ClipboardFormat> clipboard_formats() const;  // in the order placed
  std::optional<std::vector<std::uint8_t>> clipboard_bytes(ClipboardFormat format) const;
  // The Unicode text block up to its first zero unit; none without one.
  std::optional<std::u16string> clipboard_text() const;
  ClipboardFormat format_id(std::u16string_view name) const;  // 0 when never registered
  std::vector<ClipboardEvent> clipboard_events() const;
  // Blocks neither freed nor owned by the clipboard.
  std::size_t live_blocks() const;
  // Regions neither destroyed nor owned by a window.
  std::size_t live_regions() const;
  std::optional<std::vector<RegionShape>> region_shapes(RegionHandle region) const;
  std::optional<std::vector<RegionShape>> window_region(NativeWindowHandle window) const;
  std::uint64_t window_style(NativeWindowHandle window) const;
  bool topmost(NativeWindowHandle window) const;
  bool shown(NativeWindowHandle window) const;
  // Adds a window record for a handle the backend did not make (a framework window's), so
  // the style, topmost, show and region calls accept it.
  void adopt_window(NativeWindowHandle window, std::u16string window_class);

  // ---- Windowing
  NativeWindowHandle foreground_window() override;
  bool set_foreground_window(NativeWindowHandle window) override;
  ThreadId window_thread(NativeWindowHandle window) override;
  std::optional<NativeWindowHandle> focused_control(ThreadId thread) override;
  std::u16string class_name(NativeWindowHandle window, std::size_t buffer_units) override;
  bool send_replace_selection(NativeWindowHandle control, bool can_undo, const std::u16string& zero_terminated_text,
                              milliseconds time_limit, bool abort_if_hung) override;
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
  struct WindowRecord {
    std::u16string window_class;
    ThreadId thread = 0;
    std::uint64_t style = 0;
    bool topmost = false;
    bool shown = false;
    bool edit = false;
    std::u16string text;
    std::size_t selection_start = 0, selection_end = 0;
    bool hung = false;
    milliseconds response_time{0};
    std::optional<std::vector<RegionShape>> region;
  };
  struct BlockRecord {
    std::vector<std::uint8_t> bytes;
    int locks = 0;
    bool owned_by_clipboard = false;
  };

  // The fault for this call, if one is due; counts the call.
  std::optional<std::uint32_t> due_fault(Op op);
  // The system error text for the code, with the system's message when it has one.
  static Error fail_with(std::uint32_t code);
  NativeWindowHandle keyboard_target() const;
  void insert_text(NativeWindowHandle window, std::u16string_view units);
  void paste_into(NativeWindowHandle window);
  WindowRecord* find(NativeWindowHandle window);
  const WindowRecord* find(NativeWindowHandle window) const;
  RegionHandle new_region(std::vector<RegionShape> shapes);
  void drop_clipboard_content();
  void log_clipboard(const char* call, bool ok);

  ManualClock& clock_;
  const bool keep_call_records_;
  mutable std::mutex mutex_;
  std::map<NativeWindowHandle, WindowRecord> windows_;
  std::map<ThreadId, NativeWindowHandle> thread_focus_;
  NativeWindowHandle next_window_ = 0x10001;
  ThreadId next_thread_ = 101;
  NativeWindowHandle foreground_ = 0;
  bool refuse_foreground_ = false;
  std::vector<NativeWindowHandle> set_foreground_calls_;
  std::vector<std::vector<KeyInput>> input_batches_;
  std::vector<std::u16string> replace_selection_messages_;
  std::map<NativeWindowHandle, std::u16string> received_;
  bool control_down_ = false;
  milliseconds paste_delay_{30};

  bool clipboard_held_elsewhere_ = false;
  std::optional<std::thread::id> clipboard_opener_;
  std::vector<std::pair<ClipboardFormat, MemoryBlock>> clipboard_content_;
  std::map<std::u16string, ClipboardFormat, std::less<>> registered_formats_;
  ClipboardFormat next_format_ = 0xC001;
  std::map<MemoryBlock, BlockRecord> blocks_;
  MemoryBlock next_block_ = 0x5001;
  std::size_t allocation_slack_ = 0;
  std::vector<ClipboardEvent> clipboard_events_;

  std::map<RegionHandle, std::vector<RegionShape>> regions_;
  RegionHandle next_region_ = 0x7001;

  std::vector<std::pair<Fault, int>> faults_;  // the fault and the calls seen so far
};

}  // namespace quillo::platform
