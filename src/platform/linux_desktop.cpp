/*
 * Carries out window operations on the program's own windows through the framework and passes
 * those for other handles to the in-memory backend. Each override first asks own_window, which
 * finds nothing until attach has run. At startup the X11 desktop is tried first, then this one
 * takes its place, and the setup hook attaches the app.
 */
#include "platform/linux_desktop.h"

#include <cstdlib>
#include <iostream>

#include "platform/program_windows.h"
#include "platform/x11/x11_desktop.h"

namespace quillo::platform {

// The simulated clock is a base listed before MemorySystem, so the reference handed over is
// already alive. Call records stay off because they would grow as long as the program runs.
LinuxDesktop::LinuxDesktop()
    : MemorySystem(simulated_time, /*keep_call_records=*/false), platform_{*this, *this, *this, clock_} {}

void LinuxDesktop::attach(const std::shared_ptr<framework::App>& app) {
  std::lock_guard lock(mutex_);
  app_ = app;
}

std::shared_ptr<Platform> LinuxDesktop::platform_of(const std::shared_ptr<LinuxDesktop>& desktop) {
  // Points at the member but shares the desktop's reference count, so holding the platform holds
  // the desktop.
  return std::shared_ptr<Platform>(desktop, &desktop->platform_);
}

std::shared_ptr<framework::Window> LinuxDesktop::own_window(NativeWindowHandle handle) {
  std::shared_ptr<framework::App> app;
  {
    std::lock_guard lock(mutex_);
    app = app_.lock();
  }
  // The lock is released before the windows are searched. Callers that need mutex_ take it only
  // after this returns, since it is not recursive.
  if (!app) return nullptr;
  return program_window_with_handle(*app, handle);
}

std::uint64_t LinuxDesktop::extended_style(NativeWindowHandle window) {
  if (!own_window(window)) return MemorySystem::extended_style(window);
  std::lock_guard lock(mutex_);
  // A window whose style was never set reads as 0.
  return own_styles_[window];
}

bool LinuxDesktop::set_extended_style(NativeWindowHandle window, std::uint64_t style) {
  auto own = own_window(window);
  if (!own) return MemorySystem::set_extended_style(window, style);
  // Only the no-activate bit acts on the window. If the framework refuses it, the stored style
  // stays as it was.
  if ((style & kNoActivateStyle) && !own->set_focusable(false)) return false;
  std::lock_guard lock(mutex_);
  own_styles_[window] = style;
  return true;
}

Status LinuxDesktop::make_topmost(NativeWindowHandle window) {
  auto own = own_window(window);
  if (!own) return MemorySystem::make_topmost(window);
  return own->set_always_on_top(true);
}

bool LinuxDesktop::show_without_activation(NativeWindowHandle window) {
  auto own = own_window(window);
  if (!own) return MemorySystem::show_without_activation(window);
  // Read before showing, because the result tells whether the window was visible earlier; a failed
  // read counts as not visible.
  auto visible = own->is_visible();
  (void)own->show();
  return visible && *visible;
}

bool LinuxDesktop::set_window_region(NativeWindowHandle window, RegionHandle region, bool redraw) {
  auto own = own_window(window);
  if (!own) return MemorySystem::set_window_region(window, region, redraw);
  auto shapes = region_shapes(region);
  // An unknown region fails here. On this and the next failure the region is not destroyed and
  // remains the caller's.
  if (!shapes) return false;
  std::vector<framework::InputShapeRect> shape;
  for (const RegionShape& s : *shapes)
    shape.push_back({s.left, s.top, s.right, s.bottom, s.ellipse_width, s.ellipse_height});
  if (!own->set_input_shape(shape)) return false;
  destroy(region);  // the window now holds the shape, as it would own a system region
  return true;
}

std::shared_ptr<LinuxDesktop> connect_linux_desktop(std::ostream& errors) {
  if (auto x11 = x11::X11Desktop::connect()) return x11;
  // Only the wording of the message depends on this; an empty variable counts as unset.
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if (wayland && *wayland)
    errors << "No X display (a Wayland-only session): dictated text cannot reach other applications, only the "
              "notes window. Start Quillo in an X11 session or with XWayland (DISPLAY set).\n";
  else
    errors << "No X display: dictated text cannot reach other applications, only the notes window.\n";
  return std::make_shared<LinuxDesktop>();
}

void install_linux_desktop(framework::AppBuilder& builder) {
  std::shared_ptr<LinuxDesktop> desktop = connect_linux_desktop(std::cerr);
  builder.manage(LinuxDesktop::platform_of(desktop));
  // The existing hook is captured before setup is called with the new one, and runs after attach
  // so that it already finds the program's windows.
  builder.setup([desktop, next = builder.setup_hook()](framework::App& app) -> Status {
    desktop->attach(app.shared_from_this());
    return next ? next(app) : Status{};
  });
}

}  // namespace quillo::platform
