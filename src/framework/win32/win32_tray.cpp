/*
 * Keeps an icon in the notification area and turns its mouse messages and menu choices into
 * handler calls. build_tray makes the menu, then a hidden window, then the icon. The window's
 * procedure finds the object through the window's user data and passes messages to handle, which
 * sends the icon's to on_icon_message and looks menu commands up in commands_. Handlers run only
 * while app_ can be locked, so attach has to come before the first event that matters. remove
 * takes everything down again, after which build_tray can run anew.
 */
#include "framework/win32/win32_tray.h"

#include <shellapi.h>

#include "framework/win32/icon_win32.h"
#include "framework/win32/message_loop.h"
#include "framework/win32/win32_text.h"

namespace quillo::framework::win32 {
namespace {

// Together with the window handle this identifies the icon to the shell, so adding, changing and
// deleting must use the same value.
constexpr UINT kIconId = 1;

// N comes from the array itself. Longer text is cut to N - 1 units to leave room for the
// terminator: a 128-unit szTip takes at most 127.
template <std::size_t N>
void copy_text(wchar_t (&out)[N], const std::string& text) {
  std::wstring wide_text = wide(text);
  wide_text.resize(std::min(wide_text.size(), N - 1));
  std::copy(wide_text.begin(), wide_text.end(), out);
  out[wide_text.size()] = L'\0';
}

}  // namespace

Win32Tray::Win32Tray(std::shared_ptr<MainThread> main) : main_(std::move(main)) {}

// DestroyWindow fails on any thread but the window's own, hence the check.
Win32Tray::~Win32Tray() {
  if (main_->is_current()) remove();
}

// Makes a plain description with a fresh id, "menu-item-1" first; the system's menu is built later
// in build_tray. The counter is atomic, so callers on different threads get different ids.
Result<MenuItem> Win32Tray::create_menu_item(std::string text, bool enabled) {
  return MenuItem{"menu-item-" + std::to_string(next_item_++), std::move(text), enabled};
}

Result<Menu> Win32Tray::create_menu(std::vector<MenuItem> items) { return Menu{std::move(items)}; }

NOTIFYICONDATAW Win32Tray::icon_data(UINT flags) const {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = window_;
  data.uID = kIconId;
  data.uFlags = flags;
  return data;
}

// Reads the icon and tooltip from members, because it runs again long after build_tray when the
// taskbar is recreated.
bool Win32Tray::add_icon() {
  NOTIFYICONDATAW data = icon_data(NIF_MESSAGE | NIF_ICON | NIF_TIP);
  data.uCallbackMessage = kTrayCallbackMessage;
  data.hIcon = icon_;
  copy_text(data.szTip, spec_.tooltip);
  return ::Shell_NotifyIconW(NIM_ADD, &data) != FALSE;
}

Status Win32Tray::build_tray(TraySpec spec) {
  return main_->call<void>([this, spec = std::move(spec)]() mutable -> Status {
    if (window_) return err("the tray icon exists already");
    if (!register_window_class(kTrayWindowClass, procedure)) return err(system_error("cannot register the tray's window class"));
    HMENU menu = ::CreatePopupMenu();
    if (!menu) return err(system_error("cannot create the tray menu"));
    std::map<UINT, MenuItemId> commands;
    for (const MenuItem& item : spec.menu.items) {
      // Commands are numbered from 1 in menu order, so three items get 1, 2 and 3. commands_ later
      // leads from the number back to the item's id.
      UINT command = static_cast<UINT>(commands.size() + 1);
      std::wstring text = wide(item.text);
      if (!::AppendMenuW(menu, MF_STRING | (item.enabled ? MF_ENABLED : MF_GRAYED), command, text.c_str())) {
        ::DestroyMenu(menu);
        return err(system_error("cannot add the tray menu's item " + item.text));
      }
      commands[command] = item.id;
    }
    // A top-level window, never shown: a menu needs a window that can come to the foreground.
    window_ = ::CreateWindowExW(WS_EX_TOOLWINDOW, kTrayWindowClass, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                ::GetModuleHandleW(nullptr), this);
    if (!window_) {
      ::DestroyMenu(menu);
      return err(system_error("cannot create the tray's window"));
    }
    // The members take over the menu and the spec only once the window exists, so an earlier
    // failure leaves the tray unbuilt and build_tray can be tried again.
    menu_ = menu;
    commands_ = std::move(commands);
    spec_ = std::move(spec);
    icon_ = make_icon(spec_.icon);
    // The shell broadcasts this message to top-level windows when it creates the taskbar; a
    // message-only window would not receive it.
    taskbar_created_ = ::RegisterWindowMessageW(L"TaskbarCreated");
    add_icon();  // no notification area: the icon waits for TaskbarCreated
    return {};
  });
}

void Win32Tray::remove() {
  if (!window_) return;
  // The icon is deleted while its window is still valid, since the handle is part of its identity.
  // Clearing the user data keeps the messages sent by DestroyWindow away from this object. The
  // menu was never attached to the window, so it needs its own DestroyMenu.
  NOTIFYICONDATAW data = icon_data(0);
  ::Shell_NotifyIconW(NIM_DELETE, &data);
  ::SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
  ::DestroyWindow(window_);
  window_ = nullptr;
  if (menu_) ::DestroyMenu(menu_);
  menu_ = nullptr;
  if (icon_) ::DestroyIcon(icon_);
  icon_ = nullptr;
  commands_.clear();
}

Status Win32Tray::notify(const std::string& title, const std::string& body) {
  if (!window_) return err("the notification needs the tray icon, which does not exist");
  NOTIFYICONDATAW data = icon_data(NIF_INFO);
  copy_text(data.szInfoTitle, title);
  copy_text(data.szInfo, body);
  // NIIF_USER makes the balloon show hBalloonIcon, here the tray's own icon, and NIIF_LARGE_ICON
  // asks for its large form.
  data.dwInfoFlags = NIIF_USER | NIIF_LARGE_ICON;
  data.hBalloonIcon = icon_;
  if (!::Shell_NotifyIconW(NIM_MODIFY, &data)) return err("the notification area did not take the notification");
  return {};
}

LRESULT CALLBACK Win32Tray::procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // WM_NCCREATE carries the `this` given to CreateWindowExW. It still goes on to the default
  // handling, whose result lets the creation continue.
  if (message == WM_NCCREATE)
    ::SetWindowLongPtrW(window, GWLP_USERDATA,
                        reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams));
  auto* self = reinterpret_cast<Win32Tray*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  if (!self) return ::DefWindowProcW(window, message, wparam, lparam);
  return self->handle(window, message, wparam, lparam);
}

LRESULT Win32Tray::handle(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kTrayCallbackMessage) {
    on_icon_message(LOWORD(lparam));
    return 0;
  }
  // A high word of 0 marks a menu choice; an accelerator would have 1 there.
  if (message == WM_COMMAND && HIWORD(wparam) == 0) {
    auto item = commands_.find(LOWORD(wparam));
    auto owner = app_.lock();
    if (item != commands_.end() && owner && spec_.on_menu_event) spec_.on_menu_event(*owner, MenuEvent{item->second});
    return 0;
  }
  // Without the zero test, a failed registration would make the WM_NULL that open_menu posts,
  // which is message 0, look like a new taskbar.
  if (taskbar_created_ && message == taskbar_created_) {
    add_icon();
    return 0;
  }
  return ::DefWindowProcW(window, message, wparam, lparam);
}

void Win32Tray::on_icon_message(UINT mouse_message) {
  using Kind = TrayIconEvent::Kind;
  std::optional<TrayIconEvent> event;
  auto click = [](MouseButton button, ButtonState state) { return TrayIconEvent{Kind::Click, button, state}; };
  switch (mouse_message) {
    case WM_LBUTTONDOWN: event = click(MouseButton::Left, ButtonState::Down); break;
    case WM_LBUTTONUP: event = click(MouseButton::Left, ButtonState::Up); break;
    case WM_RBUTTONDOWN: event = click(MouseButton::Right, ButtonState::Down); break;
    case WM_RBUTTONUP: event = click(MouseButton::Right, ButtonState::Up); break;
    case WM_MBUTTONDOWN: event = click(MouseButton::Middle, ButtonState::Down); break;
    case WM_MBUTTONUP: event = click(MouseButton::Middle, ButtonState::Up); break;
    case WM_LBUTTONDBLCLK: event = TrayIconEvent{Kind::DoubleClick, MouseButton::Left}; break;
    case WM_RBUTTONDBLCLK: event = TrayIconEvent{Kind::DoubleClick, MouseButton::Right}; break;
    case WM_MBUTTONDBLCLK: event = TrayIconEvent{Kind::DoubleClick, MouseButton::Middle}; break;
    case WM_MOUSEMOVE: event = TrayIconEvent{Kind::Move}; break;
    default: break;
  }
  // Other messages, such as those about a balloon, end here.
  if (!event) return;
  if (auto owner = app_.lock(); owner && spec_.on_icon_event) spec_.on_icon_event(*owner, *event);
  // The menu opens for the left and the right button alike, on release and after the handler has
  // seen the event.
  if (mouse_message == WM_LBUTTONUP || mouse_message == WM_RBUTTONUP) open_menu();
}

// The menu runs its own message loop until an item is chosen or it is dismissed; the chosen
// item's WM_COMMAND comes to the tray's window afterwards. The window comes to the foreground
// first, and gets a message after, so a click elsewhere dismisses the menu.
void Win32Tray::open_menu() {
  // The icon handler runs just before this and may have removed the tray.
  if (!menu_ || !window_) return;
  POINT cursor{};
  ::GetCursorPos(&cursor);
  ::SetForegroundWindow(window_);
  ::TrackPopupMenuEx(menu_, TPM_RIGHTBUTTON | TPM_BOTTOMALIGN, cursor.x, cursor.y, window_, nullptr);
  ::PostMessageW(window_, WM_NULL, 0, 0);
}

}  // namespace quillo::framework::win32
