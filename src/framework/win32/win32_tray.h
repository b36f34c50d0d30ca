// The tray on Win32: an icon in the notification area (Shell_NotifyIconW) owned by a hidden
// window of the event-loop thread, its menu a popup menu, and balloon notifications from it.
// Without a notification area (no shell running) the icon exists unseen, which is no failure;
// when the shell starts again ("TaskbarCreated") the icon is added again.
#pragma once

#include <windows.h>
// After windows.h.
#include <shellapi.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>

#include "framework/main_thread.h"
#include "framework/tray.h"

namespace quillo::framework::win32 {

// The message the icon sends its window: lParam's low word is the mouse message.
inline constexpr UINT kTrayCallbackMessage = WM_APP + 2;
// The class of the tray's window, for finding it from outside.
inline constexpr wchar_t kTrayWindowClass[] = L"QuilloTray";

class Win32Tray final : public TrayService {
 public:
  explicit Win32Tray(std::shared_ptr<MainThread> main);
  ~Win32Tray() override;

  // Handlers get the app; the tray keeps only a weak reference to it.
  void attach(std::weak_ptr<App> app) { app_ = std::move(app); }
  // Event-loop thread: takes the icon out of the notification area and its window away.
  void remove();
  // Event-loop thread: a balloon from the icon (the notification area's own notification).
  Status notify(const std::string& title, const std::string& body);
  // Event-loop thread: the tray's window; null before build_tray.
  HWND window() const { return window_; }

  Result<MenuItem> create_menu_item(std::string text, bool enabled) override;
  Result<Menu> create_menu(std::vector<MenuItem> items) override;
  Status build_tray(TraySpec spec) override;

 private:
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT handle(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  void on_icon_message(UINT mouse_message);
  void open_menu();
  bool add_icon();
  NOTIFYICONDATAW icon_data(UINT flags) const;

  std::shared_ptr<MainThread> main_;
  std::weak_ptr<App> app_;
  std::atomic<unsigned> next_item_{1};
  // Event-loop thread only.
  HWND window_ = nullptr;
  HICON icon_ = nullptr;
  HMENU menu_ = nullptr;
  UINT taskbar_created_ = 0;
  TraySpec spec_;
  std::map<UINT, MenuItemId> commands_;  // the menu's command identifiers
};

}  // namespace quillo::framework::win32
