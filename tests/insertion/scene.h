// The world an insertion runs in: the in-memory system on a manual clock, an app with the
// program's three windows, the insertion's and the remembered foreground window's state, and the "[insert]" lines it logged.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "framework/testing/testing_app.h"
#include "insertion/insertion_flow.h"
#include "insertion/insertion_state.h"
#include "platform/foreground_memory.h"
#include "platform/memory_system.h"
#include "platform/platform.h"

namespace quillo::insertion::testing {

using framework::testing::TestingApp;
using framework::testing::TestingWindow;
using platform::KeyInput;
using platform::ManualClock;
using platform::MemorySystem;
using std::chrono::milliseconds;

struct Scene {
  ManualClock clock;
  MemorySystem system{clock};
  platform::Platform platform{system, system, system, clock};
  std::shared_ptr<TestingApp> app;
  std::shared_ptr<InsertionState> state = std::make_shared<InsertionState>();
  std::shared_ptr<platform::ForegroundMemory> foreground = std::make_shared<platform::ForegroundMemory>();
  std::vector<std::string> log;
  LogSink sink = [this](std::string_view line) { log.emplace_back(line); };

  // The app starts from the builder (its command handler, for one), then gets the windows.
  explicit Scene(const framework::AppBuilder& builder = {}) : app(TestingApp::start(builder, {}).first) {
    for (const char* label : {"main", "overlay", "notes"}) {
      context::WindowSpec spec;
      spec.label = label;
      spec.visible = false;
      (void)app->create_window(spec);
    }
    app->state().manage(state);
    app->state().manage(foreground);
    app->state().manage(std::shared_ptr<platform::Platform>(std::shared_ptr<void>(), &platform));
  }

  // Another application in the foreground whose focused control is an edit control of this class.
  MemorySystem::AppWindows foreground_edit(std::u16string control_class = u"Edit") {
    auto other = system.add_application(u"Notepad", std::move(control_class));
    system.make_edit(other.control);
    system.set_foreground(other.window);
    return other;
  }

  std::shared_ptr<TestingWindow> window(const char* label) { return app->window(label); }
  platform::NativeWindowHandle handle(const char* label) { return app->window(label)->handle; }

  // Shows the notes window with the focus.
  void focus_notes() {
    window("notes")->visible = true;
    window("notes")->focused = true;
  }

  Status insert(std::string_view text) { return insert_text_to_focused_inner(*app, text, *foreground, platform, sink); }

  std::optional<platform::NativeWindowHandle> remembered() {
    auto value = foreground->last_foreground_window.read();
    return value ? *value : std::nullopt;
  }
};

}  // namespace quillo::insertion::testing
