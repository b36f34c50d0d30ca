// In-memory backend of the framework for unit tests: windows are records whose operations can
// be made to fail, emitted events are recorded, commands are invoked directly.
#pragma once

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "framework/builder.h"
#include "framework/framework.h"
#include "framework/testing/testing_hotkeys.h"
#include "framework/testing/testing_tray.h"

namespace quillo::framework::testing {

class TestingApp;

class TestingWindow : public Window {
 public:
  TestingWindow(TestingApp& app, WindowSpec spec, NativeWindowHandle handle);

  // Makes the named operation ("show", "hide", "set_focus", "is_visible", "current_monitor", ...)
  // fail with this text until cleared.
  void fail(const std::string& operation, const std::string& error);
  void clear_failures();
  // Every operation called so far, by name, in call order.
  std::vector<std::string> calls() const;

  const WindowSpec& spec() const { return spec_; }

  // Directly settable state.
  bool visible = false;
  bool minimized = false;
  bool maximized = false;
  bool focused = false;
  bool always_on_top = false;
  bool skip_taskbar = false;
  PhysicalSize size;
  PhysicalPosition position;
  double scale = 1.0;
  std::optional<Monitor> monitor;          // current monitor
  std::optional<Monitor> primary;          // primary monitor
  NativeWindowHandle handle = 0;
  bool focusable = true;
  std::optional<std::vector<InputShapeRect>> input_shape;  // none: the whole window

  std::string label() const override { return spec_.label; }
  Status show() override;
  Status hide() override;
  Status close() override;
  Status minimize() override;
  Status unminimize() override;
  Status maximize() override;
  Status unmaximize() override;
  Status toggle_maximize() override;
  Status set_focus() override;
  Status set_always_on_top(bool on_top) override;
  Status set_skip_taskbar(bool skip) override;
  Status set_size(PhysicalSize size) override;
  Status set_position(PhysicalPosition position) override;
  Status start_dragging() override;
  Status set_focusable(bool focusable) override;
  Status set_input_shape(const std::vector<InputShapeRect>& shape) override;
  Result<bool> is_visible() override;
  Result<bool> is_minimized() override;
  Result<bool> is_maximized() override;
  Result<bool> is_focused() override;
  Result<PhysicalSize> inner_size() override;
  Result<PhysicalPosition> outer_position() override;
  Result<double> scale_factor() override;
  Result<std::optional<Monitor>> current_monitor() override;
  Result<std::optional<Monitor>> primary_monitor() override;
  Result<NativeWindowHandle> native_handle() override;

 private:
  // Records the call; gives the injected failure, if any.
  std::optional<Error> enter(const char* operation);

  TestingApp& app_;
  WindowSpec spec_;
  mutable std::mutex mutex_;
  std::map<std::string, std::string> failures_;
  std::vector<std::string> calls_;
};

struct EmittedEvent {
  std::optional<std::string> target;  // a window label, or none for every window
  std::string event;
  Json payload;
};

// The settled outcome of one invoked command.
struct Settled {
  bool resolved = false;
  Json value;  // the answer, or the rejection reason
};

class TestingApp : public App {
 public:
  // Builds the app the way the real framework does: managed state, then the windows in order
  // (stopping at the first that cannot be created), then the setup hook. The status is the
  // start's outcome; the app is usable either way.
  static std::pair<std::shared_ptr<TestingApp>, Status> start(const AppBuilder& builder,
                                                              const std::vector<WindowSpec>& windows);
  // An app with no windows, no handlers and no setup hook.
  static std::shared_ptr<TestingApp> create();

  std::shared_ptr<Window> get_window(std::string_view label) override;
  Result<std::shared_ptr<Window>> create_window(const WindowSpec& spec) override;
  Status emit(std::string_view event, const Json& payload) override;
  Status emit_to(std::string_view label, std::string_view event, const Json& payload) override;
  void run_on_main_thread(std::function<void()> fn) override;
  void exit(int code) override;
  std::string page_origin() const override { return page_origin_; }
  // The origin the pages are served from (tests serving pages elsewhere set their own).
  void set_page_origin(std::string origin) { page_origin_ = std::move(origin); }
  HotkeyService& hotkeys() override { return hotkeys_; }
  TrayService& tray() override { return tray_; }
  context::WindowIcon default_window_icon() const override { return window_icon; }

  // The hotkey service is installed when the builder adds it (always for create()).
  TestingHotkeys& testing_hotkeys() { return hotkeys_; }
  TestingTray& testing_tray() { return tray_; }
  context::WindowIcon window_icon;

  std::shared_ptr<TestingWindow> window(std::string_view label);
  // Makes creating a window with this label fail with this text.
  void fail_create(const std::string& label, const std::string& error);
  // The current and primary monitor of every window created from now on.
  void set_monitor_for_new_windows(std::optional<Monitor> monitor);
  // Makes every emit fail with this text (none: emits succeed).
  void fail_emits(std::optional<std::string> error);

  std::vector<EmittedEvent> events() const;
  void clear_events();
  // Runs what run_on_main_thread queued, in order; gives how many ran.
  int run_pending();
  std::optional<int> exit_code() const;

  // Invokes a command through the installed handler as a page of window `label` would, and
  // waits (up to `timeout`) for its answer. None when the handler reported the name unknown.
  std::optional<Settled> invoke(const std::string& name, std::variant<Json, Bytes> body,
                                const std::string& label = "main",
                                std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Delivers a window event to the installed handlers (close requests as the real backend does).
  void deliver_window_event(Window& window, WindowEvent& event);
  void second_start(std::vector<std::string> args, std::string cwd);

 private:
  friend class TestingWindow;
  void remove_window(const std::string& label);

  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<TestingWindow>> windows_;
  std::map<std::string, std::string> create_failures_;
  std::optional<std::string> emit_failure_;
  std::optional<Monitor> new_window_monitor_;
  std::vector<EmittedEvent> events_;
  std::deque<std::function<void()>> pending_;
  std::optional<int> exit_code_;
  NativeWindowHandle next_handle_ = 0x1001;
  CommandHandler command_handler_;
  std::vector<WindowEventHandler> window_event_handlers_;
  SecondInstanceHandler second_instance_;
  TestingHotkeys hotkeys_{*this};
  TestingTray tray_{*this};
  std::string page_origin_ = "quillo://localhost";
};

}  // namespace quillo::framework::testing
