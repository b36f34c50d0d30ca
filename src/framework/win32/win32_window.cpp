/*
 * Builds a top-level HWND from a WindowSpec, turns its messages into WindowEvents and hook calls,
 * and carries operations from other threads to the event loop. The object's pointer travels
 * through CreateWindowExW into GWLP_USERDATA, where `procedure` finds it and passes messages to
 * `handle`. `hwnd_` is the shared state: set at WM_NCCREATE, null again after WM_NCDESTROY, and
 * tested before an operation runs. The public operations wrap their work in `on_window` or
 * `query`, which run it through the MainThread and answer an error once the window is gone.
 */
#include "framework/win32/win32_window.h"

#include <dwmapi.h>

#include <cmath>

#include "framework/win32/message_loop.h"
#include "framework/win32/monitors.h"
#include "framework/win32/win32_text.h"

namespace quillo::framework::win32 {
namespace {

constexpr wchar_t kWindowClass[] = L"QuilloWindow";

// A resizable frameless window still gets WS_THICKFRAME, so the system treats it as sizable; the
// visible frame is taken away later, in WM_NCCALCSIZE.
DWORD style_of(const WindowSpec& spec) {
  DWORD style = WS_CLIPCHILDREN | WS_SYSMENU;  // the system menu gives the taskbar button its menu
  style |= spec.decorations ? WS_CAPTION : WS_POPUP;
  if (spec.resizable) style |= WS_THICKFRAME;
  if (spec.minimizable) style |= WS_MINIMIZEBOX;
  if (spec.maximizable) style |= WS_MAXIMIZEBOX;
  return style;
}

// WS_EX_TOOLWINDOW keeps the window off the taskbar, while WS_EX_APPWINDOW asks for a button
// there. `set_skip_taskbar` later swaps the same two bits.
DWORD extended_style_of(const WindowSpec& spec) {
  DWORD style = spec.skip_taskbar ? WS_EX_TOOLWINDOW : WS_EX_APPWINDOW;
  if (spec.always_on_top) style |= WS_EX_TOPMOST;
  if (!spec.focusable) style |= WS_EX_NOACTIVATE;
  return style;
}

// The base is 96 DPI, so a window at 144 DPI has a scale of 1.5.
double dpi_scale(HWND window) { return static_cast<double>(::GetDpiForWindow(window)) / USER_DEFAULT_SCREEN_DPI; }

// Rounds to the nearest pixel, halves away from zero: 101 logical at 1.5 is 151.5 and becomes 152.
int scaled(double logical, double scale) { return static_cast<int>(std::lround(logical * scale)); }

std::string closed(const std::string& label) { return "the window `" + label + "` is closed"; }

}  // namespace

Win32Window::Win32Window(const WindowSpec& spec, std::shared_ptr<MainThread> main, WindowHooks hooks)
    : main_(std::move(main)), hooks_(std::move(hooks)), label_(spec.label), frameless_(!spec.decorations),
      min_width_(spec.min_width), min_height_(spec.min_height), max_width_(spec.max_width),
      max_height_(spec.max_height), focusable_(spec.focusable) {}

// The user data is cleared first, so the messages sent by DestroyWindow go to DefWindowProcW and
// not to `handle`, whose shared_from_this would throw on an object already being destroyed. No
// Destroyed event or hook comes from this path. A window that has been through WM_NCDESTROY has a
// null `hwnd_` and needs nothing here.
Win32Window::~Win32Window() {
  if (!hwnd_) return;
  ::SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
  ::DestroyWindow(hwnd_);
}

Result<std::shared_ptr<Win32Window>> Win32Window::create(const WindowSpec& spec, std::shared_ptr<MainThread> main,
                                                          WindowHooks hooks, HICON icon) {
  if (!register_window_class(kWindowClass, procedure, CS_HREDRAW | CS_VREDRAW, ::LoadCursorW(nullptr, IDC_ARROW)))
    return err(system_error("cannot register the window class"));
  // The shared_ptr must own the object before CreateWindowExW, because messages arrive during that
  // call and the destroy handlers use shared_from_this.
  std::shared_ptr<Win32Window> self(new Win32Window(spec, std::move(main), std::move(hooks)));
  std::wstring title = wide(spec.title);
  // The window starts hidden at one pixel, since its DPI can be asked only once it exists; `place`
  // then gives it the real rectangle. The last argument is the pointer that WM_NCCREATE picks up.
  HWND made = ::CreateWindowExW(extended_style_of(spec), kWindowClass, title.c_str(), style_of(spec), 0, 0, 1, 1,
                                nullptr, nullptr, ::GetModuleHandleW(nullptr), self.get());
  if (!made) return err(system_error("cannot create the window `" + spec.label + "`"));
  if (icon) {
    ::SendMessageW(made, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
    ::SendMessageW(made, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
  }
  if (spec.transparent) {
    // The composition shows the desktop wherever the content leaves the window clear.
    MARGINS whole{-1, -1, -1, -1};
    ::DwmExtendFrameIntoClientArea(made, &whole);
  }
  // Placing comes before showing, so the user doesn't see the one-pixel window jump to its place.
  self->place(spec);
  // SW_SHOW activates the window and SW_SHOWNA leaves the activation where it is, so focus needs
  // both flags of the definition.
  if (spec.visible) ::ShowWindow(made, spec.focus && spec.focusable ? SW_SHOW : SW_SHOWNA);
  return self;
}

// Turns the logical size and position of the definition into a physical outer rectangle. Its
// SetWindowPos also raises WM_WINDOWPOSCHANGED, through which the content hook first learns the
// client area.
void Win32Window::place(const WindowSpec& spec) {
  const double scale = dpi_scale(hwnd_);
  int width = scaled(spec.width, scale), height = scaled(spec.height, scale);
  if (!frameless_) {
    // The definition gives the client size, so the frame is added around it.
    // AdjustWindowRectExForDpi moves left and top below zero, which is why the size is taken from
    // differences and not from right and bottom. A frameless window skips this because its client
    // area is the whole window.
    RECT outer{0, 0, width, height};
    ::AdjustWindowRectExForDpi(&outer, static_cast<DWORD>(::GetWindowLongPtrW(hwnd_, GWL_STYLE)), FALSE,
                               static_cast<DWORD>(::GetWindowLongPtrW(hwnd_, GWL_EXSTYLE)), ::GetDpiForWindow(hwnd_));
    width = outer.right - outer.left;
    height = outer.bottom - outer.top;
  }
  std::optional<Monitor> monitor = monitor_of(hwnd_);
  int x = 0, y = 0;
  // Both coordinates are needed; one alone is ignored and the window goes to the work area
  // instead. Without coordinates and without a monitor it stays at 0,0.
  if (spec.x && spec.y) {
    x = scaled(*spec.x, scale);
    y = scaled(*spec.y, scale);
  } else if (monitor) {
    const auto& area = *monitor;
    x = area.work_area_position.x;
    y = area.work_area_position.y;
    // Half of the free space goes on each side: a work area 1920 wide and a window 1200 wide give
    // an offset of 360. A window wider than the area gets a negative offset and overhangs both
    // sides equally.
    if (spec.center) {
      x += (static_cast<int>(area.work_area_size.width) - width) / 2;
      y += (static_cast<int>(area.work_area_size.height) - height) / 2;
    }
  }
  ::SetWindowPos(hwnd_, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

LRESULT CALLBACK Win32Window::procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* self = static_cast<Win32Window*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
    // CreateWindowExW has not returned yet, so the handle is stored here for the messages that
    // follow during creation.
    self->hwnd_ = window;
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<Win32Window*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  // Covers messages sent before WM_NCCREATE, such as the first WM_GETMINMAXINFO, and those that
  // come after the pointer was cleared.
  if (!self) return ::DefWindowProcW(window, message, wparam, lparam);
  return self->handle(message, wparam, lparam);
}

// Gives the hook the first look, then handles the message itself. Cases that `break` also get the
// system's default handling; cases that return replace it.
LRESULT Win32Window::handle(UINT message, WPARAM wparam, LPARAM lparam) {
  // A local copy, because WM_NCDESTROY sets `hwnd_` to null while the default procedure still
  // needs the handle.
  HWND window = hwnd_;
  // An answer from the hook skips everything below, including the bookkeeping. A hook that
  // answered WM_NCDESTROY would leave `hwnd_` pointing at a dead window.
  if (hooks_.on_message)
    if (std::optional<LRESULT> answer = hooks_.on_message(window, message, wparam, lparam)) return *answer;
  switch (message) {
    // With a nonzero wparam, rgrc[0] comes in as the proposed window rectangle and goes out as the
    // client rectangle. Returning 0 with it unchanged therefore leaves no room for a frame.
    case WM_NCCALCSIZE:
      // Frameless: the client area is the whole window; a maximized one keeps to the monitor
      // (the system puts its frame outside the screen).
      if (frameless_ && wparam) {
        if (::IsZoomed(window)) {
          auto& rect = reinterpret_cast<NCCALCSIZE_PARAMS*>(lparam)->rgrc[0];
          UINT dpi = ::GetDpiForWindow(window);
          int frame = ::GetSystemMetricsForDpi(SM_CXFRAME, dpi) + ::GetSystemMetricsForDpi(SM_CXPADDEDBORDER, dpi);
          // The padded border has no vertical metric of its own in Windows, so SM_CXPADDEDBORDER
          // serves both axes.
          int frame_y = ::GetSystemMetricsForDpi(SM_CYFRAME, dpi) + ::GetSystemMetricsForDpi(SM_CXPADDEDBORDER, dpi);
          rect.left += frame;
          rect.right -= frame;
          rect.top += frame_y;
          rect.bottom -= frame_y;
        }
        return 0;
      }
      break;
    case WM_GETMINMAXINFO:
      limit_tracking(*reinterpret_cast<MINMAXINFO*>(lparam));
      return 0;
    // The click still reaches the window, but it doesn't activate it.
    case WM_MOUSEACTIVATE:
      if (!focusable_) return MA_NOACTIVATE;
      break;
    case WM_ERASEBKGND:
      return 1;  // the content paints the whole client area
    // Must not reach DefWindowProcW, which would destroy the window before a handler could prevent
    // the close.
    case WM_CLOSE:
      request_close();
      return 0;
    case WM_ACTIVATE:
      // Only the low word tells the activation; the high word carries the minimized state and
      // would spoil the comparison.
      deliver(LOWORD(wparam) == WA_INACTIVE ? WindowEventKind::Unfocused : WindowEventKind::Focused);
      break;
    // Moved and Resized come from comparing rectangles, as the flags alone don't prove that
    // anything changed.
    case WM_WINDOWPOSCHANGED: {
      const auto& position = *reinterpret_cast<const WINDOWPOS*>(lparam);
      RECT now{};
      ::GetWindowRect(window, &now);
      // Stored even while minimized, when no event is sent, so a restore is compared with the
      // minimized rectangle. The first comparison is against the all-zero initial value.
      RECT before = std::exchange(last_rect_, now);
      if (!::IsIconic(window)) {
        if (!(position.flags & SWP_NOMOVE) && (now.left != before.left || now.top != before.top))
          deliver(WindowEventKind::Moved);
        // Compares extents and not edges. Going from 0..100 to 50..150 is only a move, while
        // dragging the left edge to get 20..100 changes both position and width and delivers
        // Moved, then Resized.
        bool resized = now.right - now.left != before.right - before.left || now.bottom - now.top != before.bottom - before.top;
        if (!(position.flags & SWP_NOSIZE) && resized) {
          RECT client{};
          ::GetClientRect(window, &client);
          // The content is fitted before the event, so Resized handlers run after the content hook
          // has seen the new client area.
          if (hooks_.on_content_resized) hooks_.on_content_resized(window, client);
          deliver(WindowEventKind::Resized);
        }
      }
      break;
    }
    // The system proposes a rectangle already scaled for the new DPI. Applying it raises
    // WM_WINDOWPOSCHANGED, which reports the change in the usual way.
    case WM_DPICHANGED: {
      const RECT& suggested = *reinterpret_cast<const RECT*>(lparam);
      ::SetWindowPos(window, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
                     suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_DESTROY: {
      // Holds the object while the event is delivered, in case a handler lets go of the last other
      // reference. `hwnd_` is still set at this point.
      auto keep = shared_from_this();
      deliver(WindowEventKind::Destroyed);
      break;
    }
    // The last message of the window. The pointer and `hwnd_` are cleared before `on_destroyed`,
    // so if the App drops its reference there, the destructor finds no window to destroy again.
    // `keep` delays that destructor until the default procedure has returned. A quiet window still
    // gets this hook.
    case WM_NCDESTROY: {
      auto keep = shared_from_this();
      ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      hwnd_ = nullptr;
      if (hooks_.on_destroyed) hooks_.on_destroyed(*this);
      return ::DefWindowProcW(window, message, wparam, lparam);
    }
    default:
      break;
  }
  return ::DefWindowProcW(window, message, wparam, lparam);
}

// A limit that isn't set leaves the value the system filled in. Scaling on each request keeps the
// limits right after a DPI change: 400 logical is 400 at 96 DPI and 600 at 144.
void Win32Window::limit_tracking(MINMAXINFO& limits) const {
  const double scale = dpi_scale(hwnd_);
  if (min_width_) limits.ptMinTrackSize.x = scaled(*min_width_, scale);
  if (min_height_) limits.ptMinTrackSize.y = scaled(*min_height_, scale);
  if (max_width_) limits.ptMaxTrackSize.x = scaled(*max_width_, scale);
  if (max_height_) limits.ptMaxTrackSize.y = scaled(*max_height_, scale);
  // Maximized, a frameless window covers its monitor's work area, not the taskbar.
  if (std::optional<Monitor> monitor = monitor_of(hwnd_); monitor && frameless_) {
    // The maximized position counts from the monitor's own corner, not from the desktop's. A
    // monitor at x 1920 whose work area starts at 1980 gives 60.
    limits.ptMaxPosition = {monitor->work_area_position.x - monitor->position.x,
                            monitor->work_area_position.y - monitor->position.y};
    limits.ptMaxSize = {static_cast<LONG>(monitor->work_area_size.width), static_cast<LONG>(monitor->work_area_size.height)};
  }
}

// A caller that needs to read the handlers' answer passes its own event, and `kind` is then
// unused; otherwise a local one serves and is dropped. Nothing is sent once the window is quiet or
// when there is no handler.
void Win32Window::deliver(WindowEventKind kind, WindowEvent* event) {
  if (quiet_ || !hooks_.on_event) return;
  WindowEvent local(kind);
  hooks_.on_event(*this, event ? *event : local);
}

// Shared by WM_CLOSE and `close()`. Handlers may prevent the close through the event; otherwise
// the App's hook takes over and the window stays until `destroy()` is called, or it is destroyed
// here when there is no hook.
void Win32Window::request_close() {
  if (!hwnd_) return;
  WindowEvent event(WindowEventKind::CloseRequested);
  deliver(WindowEventKind::CloseRequested, &event);
  if (event.close_prevented()) return;
  if (hooks_.on_close_confirmed) hooks_.on_close_confirmed(*this);
  else destroy();
}

void Win32Window::destroy() {
  // DestroyWindow sends WM_DESTROY and WM_NCDESTROY before it returns, so `hwnd_` is normally null
  // afterwards and a second call does nothing.
  if (hwnd_) ::DestroyWindow(hwnd_);
}

// `self` keeps the object alive until the step has run, which is what lets the steps below capture
// a plain `this`. The handle is tested inside the closure because only the event-loop thread may
// read it, and the window may close while the call is on its way.
Status Win32Window::on_window(std::function<Status(HWND)> step) {
  return main_->call<void>([self = shared_from_this(), step = std::move(step)]() -> Status {
    if (!self->hwnd_) return err(closed(self->label_));
    return step(self->hwnd_);
  });
}

// The counterpart of `on_window` for questions: same lifetime and same closed-window error, but
// with a value in the answer.
template <class T>
Result<T> Win32Window::query(std::function<Result<T>(HWND)> question) {
  return main_->call<T>([self = shared_from_this(), question = std::move(question)]() -> Result<T> {
    if (!self->hwnd_) return err(closed(self->label_));
    return question(self->hwnd_);
  });
}

Status Win32Window::show() {
  // `focusable_` is read inside the step, so on the event-loop thread. A window that can't take
  // focus is shown without activation.
  return on_window([this](HWND w) -> Status {
    ::ShowWindow(w, focusable_ ? SW_SHOW : SW_SHOWNA);
    return {};
  });
}

Status Win32Window::hide() {
  return on_window([](HWND w) -> Status {
    ::ShowWindow(w, SW_HIDE);
    return {};
  });
}

Status Win32Window::close() {
  // Success means the request was handled, not that the window is gone: a handler may have
  // prevented it or the App may have put it off.
  return on_window([this](HWND) -> Status {
    request_close();
    return {};
  });
}

Status Win32Window::minimize() {
  return on_window([](HWND w) -> Status {
    ::ShowWindow(w, SW_MINIMIZE);
    return {};
  });
}

Status Win32Window::unminimize() {
  return on_window([](HWND w) -> Status {
    // SW_RESTORE would also undo a maximized state, so it is used only on a minimized window.
    if (::IsIconic(w)) ::ShowWindow(w, SW_RESTORE);
    return {};
  });
}

Status Win32Window::maximize() {
  return on_window([](HWND w) -> Status {
    ::ShowWindow(w, SW_MAXIMIZE);
    return {};
  });
}

Status Win32Window::unmaximize() {
  return on_window([](HWND w) -> Status {
    // The mirror case: without the test, SW_RESTORE would bring back a minimized window.
    if (::IsZoomed(w)) ::ShowWindow(w, SW_RESTORE);
    return {};
  });
}

Status Win32Window::toggle_maximize() {
  return on_window([](HWND w) -> Status {
    ::ShowWindow(w, ::IsZoomed(w) ? SW_RESTORE : SW_MAXIMIZE);
    return {};
  });
}

// Windows gives the foreground only to the program the user last used (or one it allowed): a
// refused request makes the taskbar button flash instead, which is no failure of the program.
Status Win32Window::set_focus() {
  return on_window([](HWND w) -> Status {
    ::SetForegroundWindow(w);  // the window gives the keyboard focus back to its content
    return {};
  });
}

Status Win32Window::set_always_on_top(bool on_top) {
  return on_window([on_top](HWND w) -> Status {
    // The zero position and size are ignored because of SWP_NOMOVE and SWP_NOSIZE; only the
    // stacking order changes.
    if (!::SetWindowPos(w, on_top ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE))
      return err(system_error("cannot change the window's place above others"));
    return {};
  });
}

// The taskbar reads the styles when a window is shown: a shown window is hidden and shown again.
Status Win32Window::set_skip_taskbar(bool skip) {
  return on_window([skip](HWND w) -> Status {
    auto style = static_cast<DWORD>(::GetWindowLongPtrW(w, GWL_EXSTYLE));
    // Sets one bit and clears the other, so the two never stay on together. The early return below
    // spares an unchanged window the hide and show.
    DWORD wanted = skip ? (style | WS_EX_TOOLWINDOW) & ~WS_EX_APPWINDOW : (style | WS_EX_APPWINDOW) & ~WS_EX_TOOLWINDOW;
    if (wanted == style) return {};
    bool shown = ::IsWindowVisible(w);
    if (shown) ::ShowWindow(w, SW_HIDE);
    ::SetWindowLongPtrW(w, GWL_EXSTYLE, static_cast<LONG_PTR>(wanted));
    // Shown without activation, so changing the taskbar state doesn't pull the focus to this
    // window.
    if (shown) ::ShowWindow(w, SW_SHOWNA);
    return {};
  });
}

Status Win32Window::set_size(PhysicalSize size) {
  return on_window([this, size](HWND w) -> Status {
    // The size is the client area in physical pixels, so it isn't scaled, unlike the definition's
    // size in `place`. A framed window grows by its frame, which makes `inner_size` match the
    // request.
    RECT outer{0, 0, static_cast<LONG>(size.width), static_cast<LONG>(size.height)};
    if (!frameless_)
      ::AdjustWindowRectExForDpi(&outer, static_cast<DWORD>(::GetWindowLongPtrW(w, GWL_STYLE)), FALSE,
                                 static_cast<DWORD>(::GetWindowLongPtrW(w, GWL_EXSTYLE)), ::GetDpiForWindow(w));
    if (!::SetWindowPos(w, nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top,
                        SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE))
      return err(system_error("cannot resize the window"));
    return {};
  });
}

Status Win32Window::set_position(PhysicalPosition position) {
  // Physical screen coordinates of the outer top-left corner, the same point `outer_position`
  // reports.
  return on_window([position](HWND w) -> Status {
    if (!::SetWindowPos(w, nullptr, position.x, position.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE))
      return err(system_error("cannot move the window"));
    return {};
  });
}

// The page asks while its mouse button is down on a drag region: the press goes on as one on the
// window's title bar, so the system moves the window until the button is released. Posted, so
// the page's call is answered at once.
Status Win32Window::start_dragging() {
  return on_window([](HWND w) -> Status {
    // Non-client messages carry screen coordinates, which GetCursorPos gives. The capture is
    // released because the content may hold the mouse from its button press, and the system's move
    // loop needs it. MAKELPARAM keeps 16 bits of each coordinate, so -100 on a monitor to the left
    // travels as 0xFF9C and is read back as signed.
    POINT cursor{};
    ::GetCursorPos(&cursor);
    ::ReleaseCapture();
    ::PostMessageW(w, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(cursor.x, cursor.y));
    return {};
  });
}

Status Win32Window::set_focusable(bool focusable) {
  return on_window([this, focusable](HWND w) -> Status {
    // The field and the extended style must change together: `show` and WM_MOUSEACTIVATE read the
    // field, while the system reads the style.
    focusable_ = focusable;
    auto style = static_cast<DWORD>(::GetWindowLongPtrW(w, GWL_EXSTYLE));
    style = focusable ? style & ~WS_EX_NOACTIVATE : style | WS_EX_NOACTIVATE;
    ::SetWindowLongPtrW(w, GWL_EXSTYLE, static_cast<LONG_PTR>(style));
    return {};
  });
}

// The window region: outside it the window neither shows nor takes clicks, which reach the
// windows beneath.
Status Win32Window::set_input_shape(const std::vector<InputShapeRect>& shape) {
  return on_window([shape](HWND w) -> Status {
    // Starts empty so that each rectangle can be added with RGN_OR. An empty list thus gives an
    // empty region, which hides the whole window; it does not remove the shape.
    HRGN combined = ::CreateRectRgn(0, 0, 0, 0);
    if (!combined) return err(system_error("cannot create the window's shape"));
    for (const InputShapeRect& r : shape) {
      // One nonzero corner value is enough for the rounded form. The values are the full width and
      // height of the corner ellipse, so 16 gives a radius of 8.
      HRGN part = r.corner_width || r.corner_height
                      ? ::CreateRoundRectRgn(r.left, r.top, r.right, r.bottom, r.corner_width, r.corner_height)
                      : ::CreateRectRgn(r.left, r.top, r.right, r.bottom);
      bool joined = part && ::CombineRgn(combined, combined, part, RGN_OR) != ERROR;
      // CombineRgn copies the area into `combined`, so the part is freed whether or not the
      // joining worked.
      if (part) ::DeleteObject(part);
      if (!joined) {
        ::DeleteObject(combined);
        return err(system_error("cannot combine the window's shape"));
      }
    }
    // Ownership passes to the system only on success; after a failure the region still has to be
    // freed here.
    if (!::SetWindowRgn(w, combined, TRUE)) {
      ::DeleteObject(combined);
      return err(system_error("cannot give the window its shape"));
    }
    return {};  // the window owns the region now
  });
}

Result<bool> Win32Window::is_visible() {
  return query<bool>([](HWND w) -> Result<bool> { return ::IsWindowVisible(w) != FALSE; });
}
Result<bool> Win32Window::is_minimized() {
  return query<bool>([](HWND w) -> Result<bool> { return ::IsIconic(w) != FALSE; });
}
Result<bool> Win32Window::is_maximized() {
  return query<bool>([](HWND w) -> Result<bool> { return ::IsZoomed(w) != FALSE; });
}
Result<bool> Win32Window::is_focused() {
  // The foreground window is a top-level one, so this stays true while the keyboard focus is in a
  // child such as the content.
  return query<bool>([](HWND w) -> Result<bool> { return ::GetForegroundWindow() == w; });
}
Result<PhysicalSize> Win32Window::inner_size() {
  return query<PhysicalSize>([](HWND w) -> Result<PhysicalSize> {
    RECT client{};
    if (!::GetClientRect(w, &client)) return err(system_error("cannot read the window's size"));
    // A client rectangle starts at 0,0, so right and bottom are the width and height.
    return PhysicalSize{static_cast<std::uint32_t>(client.right), static_cast<std::uint32_t>(client.bottom)};
  });
}
Result<PhysicalPosition> Win32Window::outer_position() {
  return query<PhysicalPosition>([](HWND w) -> Result<PhysicalPosition> {
    RECT outer{};
    if (!::GetWindowRect(w, &outer)) return err(system_error("cannot read the window's position"));
    return PhysicalPosition{outer.left, outer.top};
  });
}
Result<double> Win32Window::scale_factor() {
  return query<double>([](HWND w) -> Result<double> { return dpi_scale(w); });
}
Result<std::optional<Monitor>> Win32Window::current_monitor() {
  // An empty optional is a successful answer without a monitor; an error means the window is
  // closed.
  return query<std::optional<Monitor>>([](HWND w) -> Result<std::optional<Monitor>> { return monitor_of(w); });
}
Result<std::optional<Monitor>> Win32Window::primary_monitor() {
  // The namespace is spelled out because the member of the same name would hide the free function.
  // The handle isn't used, yet a closed window still answers with an error.
  return query<std::optional<Monitor>>([](HWND) -> Result<std::optional<Monitor>> { return win32::primary_monitor(); });
}
Result<NativeWindowHandle> Win32Window::native_handle() {
  return query<NativeWindowHandle>([](HWND w) -> Result<NativeWindowHandle> { return reinterpret_cast<NativeWindowHandle>(w); });
}

}  // namespace quillo::framework::win32
