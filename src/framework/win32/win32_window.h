// A window of the framework over a Win32 top-level window (HWND), without its content: the App
// that makes it puts a webview (or anything else) into it through the hooks.
//
// Threads: the window is made, its messages handled and its hooks called on the event-loop
// thread (the one whose MainThread it is given); the Window operations may be called from any
// thread and are carried there.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>

#include "framework/framework.h"
#include "framework/main_thread.h"

namespace quillo::framework::win32 {

class Win32Window;

struct WindowHooks {
  // Every event of the window (the builder's window-event handlers).
  std::function<void(Window&, WindowEvent&)> on_event;
  // Sees each message before the window does; a value answers it (the App's own routing).
  std::function<std::optional<LRESULT>(HWND, UINT, WPARAM, LPARAM)> on_message;
  // The client area, once the window is made and after every change of its size (not while
  // minimized): where the content goes (a webview controller's bounds).
  std::function<void(HWND, const RECT& client)> on_content_resized;
  // A close that no event handler prevented. Without this hook the window is destroyed at once;
  // with it the App decides (lets its page unload first, say) and calls destroy().
  std::function<void(Win32Window&)> on_close_confirmed;
  // After the Destroyed event: the App lets go of the window.
  std::function<void(Win32Window&)> on_destroyed;
};

class Win32Window final : public Window, public std::enable_shared_from_this<Win32Window> {
 public:
  // Event-loop thread: makes the window of the definition (frameless when it has no
  // decorations; sizes and positions in logical pixels, scaled by the monitor's DPI), shown when
  // the definition says so. `icon` may be null; the window does not own it.
  static Result<std::shared_ptr<Win32Window>> create(const WindowSpec& spec, std::shared_ptr<MainThread> main,
                                                     WindowHooks hooks, HICON icon = nullptr);
  ~Win32Window() override;

  // Event-loop thread only, from here to the overrides.
  HWND hwnd() const { return hwnd_; }
  // Destroys the window now; the Destroyed event follows unless the window is quiet.
  void destroy();
  // From now on the window sends no events (the application ends).
  void quiet() { quiet_ = true; }

  std::string label() const override { return label_; }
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
  Win32Window(const WindowSpec& spec, std::shared_ptr<MainThread> main, WindowHooks hooks);
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);
  void place(const WindowSpec& spec);
  void request_close();
  void deliver(WindowEventKind kind, WindowEvent* event = nullptr);
  void limit_tracking(MINMAXINFO& limits) const;
  Status on_window(std::function<Status(HWND)> step);
  template <class T>
  Result<T> query(std::function<Result<T>(HWND)> question);

  std::shared_ptr<MainThread> main_;
  WindowHooks hooks_;
  std::string label_;
  bool frameless_;
  // Logical limits of the inner size; scaled by the window's DPI when the system asks.
  std::optional<double> min_width_, min_height_, max_width_, max_height_;
  // Event-loop thread only.
  HWND hwnd_ = nullptr;
  bool focusable_ = true;
  bool quiet_ = false;
  RECT last_rect_{};
};

}  // namespace quillo::framework::win32
