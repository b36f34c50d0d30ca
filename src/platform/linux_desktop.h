// The platform of the Linux desktop program without an X display, and the ground of the X11
// desktop (x11/x11_desktop.h), which replaces the facilities of text insertion.
//
// On its own, text insertion's facilities (the foreground window, focus controls, key input,
// the clipboard) are the in-memory backend's: the foreground window reads as none, key records
// reach no application and the clipboard is the program's own. The program's own windows are
// real, though: the no-activate style, the topmost position,
// showing without activation and the window region are carried out on them through the
// framework (focus refused, always on top, shown, input shape), so the overlay floats without
// taking the focus and lets clicks through outside its controls. Waits are real sleeps.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <ostream>

#include "framework/builder.h"
#include "framework/framework.h"
#include "platform/memory_system.h"
#include "platform/platform.h"

namespace quillo::platform {

namespace detail {
// Constructed before the in-memory backend that keeps its scheduled effects on it.
struct SimulatedTime {
  ManualClock simulated_time;  // nothing of the program waits on it
};
}  // namespace detail

class LinuxDesktop : private detail::SimulatedTime, public MemorySystem {
 public:
  LinuxDesktop();

  // The app whose windows are the program's own; until it is attached no window is.
  void attach(const std::shared_ptr<framework::App>& app);

  // The platform for the app's managed state; it keeps the desktop alive.
  static std::shared_ptr<Platform> platform_of(const std::shared_ptr<LinuxDesktop>& desktop);

  std::uint64_t extended_style(NativeWindowHandle window) override;
  bool set_extended_style(NativeWindowHandle window, std::uint64_t style) override;
  Status make_topmost(NativeWindowHandle window) override;
  bool show_without_activation(NativeWindowHandle window) override;
  bool set_window_region(NativeWindowHandle window, RegionHandle region, bool redraw) override;

 private:
  // The program's window with this native handle, or null.
  std::shared_ptr<framework::Window> own_window(NativeWindowHandle handle);

  SystemClock clock_;
  Platform platform_;
  std::mutex mutex_;
  std::weak_ptr<framework::App> app_;
  std::map<NativeWindowHandle, std::uint64_t> own_styles_;
};

// The desktop of the X display when one can be opened (x11/x11_desktop.h); otherwise the
// in-memory stand-in, after one line on `errors` saying that text reaches only the notes window.
std::shared_ptr<LinuxDesktop> connect_linux_desktop(std::ostream& errors);

// Gives the builder the connected desktop as its managed Platform and attaches the app to it before the
// builder's setup hook runs; call it after the setup hook is set.
void install_linux_desktop(framework::AppBuilder& builder);

}  // namespace quillo::platform
