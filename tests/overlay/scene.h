// The overlay's world: an app with the program's three windows on a 1920 by 1040 work area,
// the overlay's and the remembered foreground window's state, and the in-memory system that knows the overlay's native handle.
#pragma once

#include <memory>

#include "framework/testing/testing_app.h"
#include "overlay/layout.h"
#include "platform/foreground_memory.h"
#include "platform/memory_system.h"
#include "platform/platform.h"

namespace quillo::overlay::testing {

using framework::Monitor;
using framework::PhysicalPosition;
using framework::PhysicalSize;
using framework::testing::TestingApp;
using framework::testing::TestingWindow;
using platform::Fault;
using platform::Op;

inline Monitor work_area(std::int32_t x, std::int32_t y, std::uint32_t width, std::uint32_t height, double scale) {
  Monitor monitor;
  monitor.name = "screen";
  monitor.position = {x, y};
  monitor.size = {width, height + 40};
  monitor.work_area_position = {x, y};
  monitor.work_area_size = {width, height};
  monitor.scale_factor = scale;
  return monitor;
}

// The program's three windows, hidden, in an app whose new windows sit on a 1920 by 1040 work
// area; the system, when given, learns their native handles.
inline void add_program_windows(TestingApp& app, platform::MemorySystem* system = nullptr) {
  app.set_monitor_for_new_windows(work_area(0, 0, 1920, 1040, 1.0));
  for (const char* label : {"main", "overlay", "notes"}) {
    context::WindowSpec spec;
    spec.label = label;
    spec.visible = false;
    (void)app.create_window(spec);
    if (system) system->adopt_window(app.window(label)->handle, u"Quillo");
  }
}

struct Scene {
  platform::ManualClock clock;
  platform::MemorySystem system{clock};
  platform::Platform platform{system, system, system, clock};
  std::shared_ptr<TestingApp> app;
  OverlayState state;
  platform::ForegroundMemory foreground;

  // The app starts from the builder (its command handler, for one), then gets the windows.
  explicit Scene(const framework::AppBuilder& builder = {}) : app(TestingApp::start(builder, {}).first) {
    add_program_windows(*app, &system);
  }

  std::shared_ptr<TestingWindow> overlay() { return app->window("overlay"); }
  platform::NativeWindowHandle overlay_handle() { return overlay()->handle; }
};

}  // namespace quillo::overlay::testing
