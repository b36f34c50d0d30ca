#include "platform/linux_desktop.h"

namespace quillo::platform {

LinuxDesktop::LinuxDesktop() : memory_(simulated_time_), platform_{*this, memory_, *this, clock_} {}

void LinuxDesktop::attach(const std::shared_ptr<framework::App>& app) {
  std::lock_guard lock(mutex_);
  app_ = app;
}

std::shared_ptr<Platform> LinuxDesktop::platform_of(const std::shared_ptr<LinuxDesktop>& desktop) {
  return std::shared_ptr<Platform>(desktop, &desktop->platform_);
}

std::shared_ptr<framework::Window> LinuxDesktop::own_window(NativeWindowHandle handle) {
  std::shared_ptr<framework::App> app;
  {
    std::lock_guard lock(mutex_);
    app = app_.lock();
  }
  if (!app || handle == 0) return nullptr;
  for (const char* label : {"main", "overlay", "notes"}) {
    auto window = app->get_window(label);
    if (!window) continue;
    auto native = window->native_handle();
    if (native && *native == handle) return window;
  }
  return nullptr;
}

NativeWindowHandle LinuxDesktop::foreground_window() { return memory_.foreground_window(); }
bool LinuxDesktop::set_foreground_window(NativeWindowHandle window) { return memory_.set_foreground_window(window); }
ThreadId LinuxDesktop::window_thread(NativeWindowHandle window) { return memory_.window_thread(window); }
std::optional<NativeWindowHandle> LinuxDesktop::focused_control(ThreadId thread) {
  return memory_.focused_control(thread);
}
std::u16string LinuxDesktop::class_name(NativeWindowHandle window, std::size_t buffer_units) {
  return memory_.class_name(window, buffer_units);
}
bool LinuxDesktop::send_replace_selection(NativeWindowHandle control, bool can_undo,
                                          const std::u16string& zero_terminated_text, milliseconds time_limit,
                                          bool abort_if_hung) {
  return memory_.send_replace_selection(control, can_undo, zero_terminated_text, time_limit, abort_if_hung);
}
std::uint32_t LinuxDesktop::send_input(std::span<const KeyInput> records) { return memory_.send_input(records); }

std::uint64_t LinuxDesktop::extended_style(NativeWindowHandle window) {
  if (!own_window(window)) return memory_.extended_style(window);
  std::lock_guard lock(mutex_);
  return own_styles_[window];
}

bool LinuxDesktop::set_extended_style(NativeWindowHandle window, std::uint64_t style) {
  auto own = own_window(window);
  if (!own) return memory_.set_extended_style(window, style);
  if (style & kNoActivateStyle) {
    if (!own->set_focusable(false)) return false;
  }
  std::lock_guard lock(mutex_);
  own_styles_[window] = style;
  return true;
}

Status LinuxDesktop::make_topmost(NativeWindowHandle window) {
  auto own = own_window(window);
  if (!own) return memory_.make_topmost(window);
  return own->set_always_on_top(true);
}

bool LinuxDesktop::show_without_activation(NativeWindowHandle window) {
  auto own = own_window(window);
  if (!own) return memory_.show_without_activation(window);
  auto visible = own->is_visible();
  bool was_visible = visible && *visible;
  (void)own->show();
  return was_visible;
}

RegionHandle LinuxDesktop::create_rect(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom) {
  return memory_.create_rect(left, top, right, bottom);
}
RegionHandle LinuxDesktop::create_round_rect(std::int32_t left, std::int32_t top, std::int32_t right,
                                             std::int32_t bottom, std::int32_t ellipse_width,
                                             std::int32_t ellipse_height) {
  return memory_.create_round_rect(left, top, right, bottom, ellipse_width, ellipse_height);
}
bool LinuxDesktop::combine_union(RegionHandle destination, RegionHandle a, RegionHandle b) {
  return memory_.combine_union(destination, a, b);
}
bool LinuxDesktop::destroy(RegionHandle region) { return memory_.destroy(region); }

bool LinuxDesktop::set_window_region(NativeWindowHandle window, RegionHandle region, bool redraw) {
  auto own = own_window(window);
  if (!own) return memory_.set_window_region(window, region, redraw);
  auto shapes = memory_.region_shapes(region);
  if (!shapes) return false;
  std::vector<framework::InputShapeRect> shape;
  for (const RegionShape& s : *shapes)
    shape.push_back({s.left, s.top, s.right, s.bottom, s.ellipse_width, s.ellipse_height});
  if (!own->set_input_shape(shape)) return false;
  // The window now owns the shape, as it would own a system region.
  memory_.destroy(region);
  return true;
}

}  // namespace quillo::platform
