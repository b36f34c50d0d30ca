// The platform as the Linux desktop program has it today.
//
// Text insertion's facilities (the foreground window, focus controls, key input, the
// clipboard) have no Linux form yet and are the in-memory backend's: the foreground window
// reads as none, key records reach no application and the clipboard is the program's own.
// The program's own windows are real, though: the no-activate style, the topmost position,
// showing without activation and the window region are carried out on them through the
// framework (focus refused, always on top, shown, input shape), so the overlay floats without
// taking the focus and lets clicks through outside its controls. Waits are real sleeps.
#pragma once

#include <map>
#include <memory>
#include <mutex>

#include "framework/framework.h"
#include "platform/memory_system.h"
#include "platform/platform.h"

namespace quillo::platform {

class LinuxDesktop : public Windowing, public Regions {
 public:
  LinuxDesktop();

  // The app whose windows are the program's own; until it is attached no window is.
  void attach(const std::shared_ptr<framework::App>& app);

  // The platform for the app's managed state; it keeps the desktop alive.
  static std::shared_ptr<Platform> platform_of(const std::shared_ptr<LinuxDesktop>& desktop);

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

  // ---- Regions
  RegionHandle create_rect(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom) override;
  RegionHandle create_round_rect(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom,
                                 std::int32_t ellipse_width, std::int32_t ellipse_height) override;
  bool combine_union(RegionHandle destination, RegionHandle a, RegionHandle b) override;
  bool destroy(RegionHandle region) override;
  bool set_window_region(NativeWindowHandle window, RegionHandle region, bool redraw) override;

  MemorySystem& memory() { return memory_; }

 private:
  // The program's window with this native handle, or null.
  std::shared_ptr<framework::Window> own_window(NativeWindowHandle handle);

  ManualClock simulated_time_;  // the in-memory backend's own; nothing of the program waits on it
  MemorySystem memory_;
  SystemClock clock_;
  Platform platform_;
  std::mutex mutex_;
  std::weak_ptr<framework::App> app_;
  std::map<NativeWindowHandle, std::uint64_t> own_styles_;
};

}  // namespace quillo::platform
