// The tray on GTK 3: a GtkStatusIcon with a GtkMenu. GtkStatusIcon is deprecated, but it is the
// one GTK 3 tray that reports button presses and releases with their button; an application
// indicator reports no clicks at all. Without a tray host on the desktop it stays unseen.
#pragma once

#include <atomic>
#include <memory>

#include "framework/main_thread.h"
#include "framework/tray.h"

namespace quillo::framework::gtk {

class StatusIconTray final : public TrayService {
 public:
  explicit StatusIconTray(std::shared_ptr<MainThread> main);
  ~StatusIconTray() override;

  // Handlers get the app; the tray keeps only a weak reference to it.
  void attach(std::weak_ptr<App> app) { app_ = std::move(app); }
  // Main thread: takes the icon and its menu away.
  void remove();

  Result<MenuItem> create_menu_item(std::string text, bool enabled) override;
  Result<Menu> create_menu(std::vector<MenuItem> items) override;
  Status build_tray(TraySpec spec) override;

 private:
  struct Icon;
  std::shared_ptr<MainThread> main_;
  std::weak_ptr<App> app_;
  std::atomic<unsigned> next_item_{1};
  std::unique_ptr<Icon> icon_;  // main thread only
};

}  // namespace quillo::framework::gtk
