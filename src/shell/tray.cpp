/*
 * Builds the tray icon and turns its events into raising the main window or ending the program. A
 * menu choice acts right in its handler, while an accepted icon click hands over to a detached
 * thread, because that path also sleeps. The handler sets the busy flag and the thread clears it.
 */
#include "shell/tray.h"

#include <cstdlib>
#include <iostream>
#include <system_error>
#include <thread>

#include "shell/main_window.h"

namespace quillo::shell {

void sleep_for(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

Status build_tray(framework::App& app, Sleeper sleep) {
  framework::TrayService& tray = app.tray();
  auto show = tray.create_menu_item(kShowItemText, true);
  if (!show) return std::move(show).take_error();
  auto quit = tray.create_menu_item(kQuitItemText, true);
  if (!quit) return std::move(quit).take_error();
  auto menu = tray.create_menu({*show, *quit});
  if (!menu) return std::move(menu).take_error();
  // Owned jointly by the stored click handler and the thread of an accepted click, so the flag
  // lives until the last of them lets go.
  auto busy = std::make_shared<std::atomic<bool>>(false);
  TrayMenuItems items{show->id, quit->id};
  return tray.build_tray({
      app.default_window_icon(),
      std::move(*menu),
      kTrayTooltip,
      [items](framework::App& app, const framework::MenuEvent& event) { on_tray_menu_event(app, event, items); },
      [busy, sleep = std::move(sleep)](framework::App& app, const framework::TrayIconEvent& event) {
        on_tray_icon_event(app, event, busy, sleep);
      },
  });
}

void on_tray_menu_event(framework::App& app, const framework::MenuEvent& event, const TrayMenuItems& items) {
  if (event.id == items.show) raise_main_window(app);
  else if (event.id == items.quit) app.exit(0);
}

void on_tray_icon_event(framework::App& app, const framework::TrayIconEvent& event, const TrayClickBusy& busy,
                        const Sleeper& sleep) {
  using framework::TrayIconEvent;
  // A click event carries the button's state; asking for Up makes a press and its release count
  // once.
  if (event.kind != TrayIconEvent::Kind::Click || event.button != framework::MouseButton::Left ||
      event.state != framework::ButtonState::Up)
    return;
  bool clear = false;
  // Test and set in one atomic step: the exchange succeeds only while the flag is false. A second
  // click 200 ms after the first finds it true and is dropped.
  if (!busy->compare_exchange_strong(clear, true)) return;
  try {
    // std::thread copies its arguments, so the detached thread itself keeps the app, the flag and
    // the sleeper alive.
    std::thread(bring_main_forward_thread, app.shared_from_this(), busy, sleep).detach();
  } catch (const std::system_error& error) {
    std::cerr << "failed to spawn thread: " << error.what() << std::endl;
    std::abort();
  }
}

void bring_main_forward_thread(const std::shared_ptr<framework::App>& app, const TrayClickBusy& busy,
                               const Sleeper& sleep) {
  raise_main_window(*app);
  sleep(kTrayClickGuard);
  busy->exchange(false);
}

}  // namespace quillo::shell
