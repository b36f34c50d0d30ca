// Our desktop application framework for webview windows: what the program's subsystems see of
// it. Backends implement it: gtk (GTK 3 + WebKitGTK, the real one on Linux), win32 (Win32
// windows, tray, hotkeys and guard, which the Windows build's webview App composes) and testing
// (in memory, for unit tests).
//
// Threads: the event loop runs on the process's main thread. Window operations and emits may be
// called from any thread; a backend carries window operations out on the event-loop thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "context/window_spec.h"
#include "core/json.h"
#include "core/result.h"
#include "framework/hotkeys.h"
#include "framework/state_store.h"
#include "framework/tray.h"

namespace quillo::framework {

using Json = OrderedJson;
using context::WindowSpec;
// The system's handle of a window (an X11 window id here, a window handle on Windows); 0 stands
// for no window.
using NativeWindowHandle = std::uintptr_t;

struct PhysicalPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;
  friend bool operator==(const PhysicalPosition&, const PhysicalPosition&) = default;
};

struct PhysicalSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const PhysicalSize&, const PhysicalSize&) = default;
};

struct Monitor {
  std::string name;
  PhysicalPosition position;
  PhysicalSize size;
  PhysicalPosition work_area_position;  // the monitor without the taskbar and docked bars
  PhysicalSize work_area_size;
  double scale_factor = 1.0;  // physical pixels per logical pixel
};

// One rectangle of a window's input shape, in physical pixels relative to the window's top-left
// corner; its corners are quarters of an ellipse of corner_width by corner_height (0 by 0:
// square corners).
struct InputShapeRect {
  std::int32_t left = 0, top = 0, right = 0, bottom = 0;
  std::int32_t corner_width = 0, corner_height = 0;
  friend bool operator==(const InputShapeRect&, const InputShapeRect&) = default;
};

class Window {
 public:
  virtual ~Window() = default;

  virtual std::string label() const = 0;

  virtual Status show() = 0;
  virtual Status hide() = 0;
  // Asks the window to close, as the user's close button would: window-event handlers may
  // prevent it; otherwise the window is destroyed.
  virtual Status close() = 0;
  virtual Status minimize() = 0;
  virtual Status unminimize() = 0;
  virtual Status maximize() = 0;
  virtual Status unmaximize() = 0;
  virtual Status toggle_maximize() = 0;
  virtual Status set_focus() = 0;
  virtual Status set_always_on_top(bool on_top) = 0;
  virtual Status set_skip_taskbar(bool skip) = 0;
  virtual Status set_size(PhysicalSize size) = 0;  // inner size
  virtual Status set_position(PhysicalPosition position) = 0;  // outer position, desktop coordinates
  virtual Status start_dragging() = 0;
  // Whether the window may take the keyboard focus; when not, neither showing it nor clicking
  // it activates it.
  virtual Status set_focusable(bool focusable) = 0;
  // Limits the part of the window that takes mouse input to the union of these rectangles;
  // clicks elsewhere reach what lies beneath. An empty list lets every click through.
  virtual Status set_input_shape(const std::vector<InputShapeRect>& shape) = 0;

  virtual Result<bool> is_visible() = 0;
  virtual Result<bool> is_minimized() = 0;
  virtual Result<bool> is_maximized() = 0;
  virtual Result<bool> is_focused() = 0;
  virtual Result<PhysicalSize> inner_size() = 0;
  virtual Result<PhysicalPosition> outer_position() = 0;
  virtual Result<double> scale_factor() = 0;
  virtual Result<std::optional<Monitor>> current_monitor() = 0;
  virtual Result<std::optional<Monitor>> primary_monitor() = 0;
  virtual Result<NativeWindowHandle> native_handle() = 0;
};

// Shows the window, restores it when it is minimized and gives it the focus, in that order; the
// error of the first step that fails (a failing minimized-question counts as not minimized).
inline Status show_unminimize_focus(Window& window) {
  if (Status shown = window.show(); !shown) return shown;
  Result<bool> minimized = window.is_minimized();
  if (minimized && *minimized) {
    if (Status restored = window.unminimize(); !restored) return restored;
  }
  return window.set_focus();
}

enum class WindowEventKind { CloseRequested, Destroyed, Focused, Unfocused, Moved, Resized };

class WindowEvent {
 public:
  explicit WindowEvent(WindowEventKind kind) : kind_(kind) {}
  WindowEventKind kind() const { return kind_; }
  // Only meaningful for CloseRequested: the window stays.
  void prevent_close() { close_prevented_ = true; }
  bool close_prevented() const { return close_prevented_; }

 private:
  WindowEventKind kind_;
  bool close_prevented_ = false;
};

class App;

using Bytes = std::vector<std::uint8_t>;

// Settles a page's promise once; usable from any thread. Later calls are ignored.
class Responder {
 public:
  virtual ~Responder() = default;
  virtual void resolve(Json value) = 0;
  virtual void reject(Json reason) = 0;
};

// One call of a program command from a page.
struct CommandInvocation {
  std::string name;
  std::variant<Json, Bytes> body;  // the argument object, or a raw byte body
  std::string window_label;        // the calling window
  std::shared_ptr<App> app;
  std::shared_ptr<Responder> responder;
};

// Gives false when the name is no command of the program; the bridge then rejects the call
// with "Command {name} not found". On true the handler has answered or will answer.
using CommandHandler = std::function<bool(CommandInvocation&)>;
using WindowEventHandler = std::function<void(Window&, WindowEvent&)>;
using SecondInstanceHandler = std::function<void(App&, std::vector<std::string> args, std::string cwd)>;
using SetupHook = std::function<Status(App&)>;

// A page's call as the bridge's access check sees it (one of the framework's own operations,
// whose names begin with "plugin:", e.g. "plugin:event|emit", or one of the program's commands),
// and as a framework operation receives it.
struct FrameworkCall {
  std::string operation;  // the name the page called
  std::string window_label;  // the calling window
  std::string page_url;      // the calling page's address
  bool own_origin = false;   // the page is one of the program's own
};
// Lets a page call through (success) or refuses it with the rejection text.
using AccessCheck = std::function<Status(const FrameworkCall&)>;
// A framework operation: runs on the event-loop thread and settles the responder, now or later.
using FrameworkOperation =
    std::function<void(App&, const FrameworkCall&, const Json& args, std::shared_ptr<Responder>)>;

// The text under `key` of an operation's arguments; none when it is missing or not a text.
inline std::optional<std::string> text_arg(const Json& args, const char* key) {
  auto found = args.find(key);
  if (found == args.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}
// Settles an operation that gives no value: null on success, else the error text.
inline void answer_status(Responder& responder, const Status& status) {
  if (status) responder.resolve(Json());
  else responder.reject(Json(status.error()));
}

// The running application, as a handle: commands receive it, threads keep shared copies.
class App : public std::enable_shared_from_this<App> {
 public:
  virtual ~App() = default;

  // The window with this label, or null when there is none (never created, or closed).
  virtual std::shared_ptr<Window> get_window(std::string_view label) = 0;
  virtual Result<std::shared_ptr<Window>> create_window(const WindowSpec& spec) = 0;

  // Events to the pages: to every window, or to the window with that label. Any thread.
  virtual Status emit(std::string_view event, const Json& payload) = 0;
  virtual Status emit_to(std::string_view label, std::string_view event, const Json& payload) = 0;

  // Runs fn on the event-loop thread, later; any thread may call it.
  virtual void run_on_main_thread(std::function<void()> fn) = 0;

  // Ends the event loop; the process exits with this code.
  virtual void exit(int code) = 0;

  // The origin of the program's own pages, e.g. "quillo://localhost".
  virtual std::string page_origin() const = 0;

  // The system-wide hotkey service (the builder's global-shortcut service).
  virtual HotkeyService& hotkeys() = 0;
  // The tray icon and its menu.
  virtual TrayService& tray() = 0;
  // The image the windows carry.
  virtual context::WindowIcon default_window_icon() const = 0;

  StateStore& state() { return state_; }

 private:
  StateStore state_;
};

}  // namespace quillo::framework
