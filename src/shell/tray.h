// The tray icon with its menu "Show Quillo" and "Quit", and the handlers of its events.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

#include "core/result.h"
#include "framework/framework.h"

namespace quillo::shell {

inline constexpr const char* kTrayTooltip = "Quillo";
inline constexpr const char* kShowItemText = "Show Quillo";
inline constexpr const char* kQuitItemText = "Quit";
// A tray click is followed by this much quiet before the next click counts.
inline constexpr std::chrono::milliseconds kTrayClickGuard{500};

using Sleeper = std::function<void(std::chrono::milliseconds)>;
void sleep_for(std::chrono::milliseconds duration);

// True from an accepted tray click until its thread has raised the main window and waited.
using TrayClickBusy = std::shared_ptr<std::atomic<bool>>;

struct TrayMenuItems {
  framework::MenuItemId show;
  framework::MenuItemId quit;
};

// Makes the two items, the menu and the icon (the app's window icon, tooltip "Quillo") with the
// handlers below; the first failing step's error is returned.
Status build_tray(framework::App& app, Sleeper sleep = sleep_for);

// "Show Quillo" raises the main window; "Quit" ends the program with status 0; any other
// identifier is ignored.
void on_tray_menu_event(framework::App& app, const framework::MenuEvent& event, const TrayMenuItems& items);

// A left-button release over the icon, while no earlier click is busy, starts
// bring_main_forward_thread; every other event is ignored.
void on_tray_icon_event(framework::App& app, const framework::TrayIconEvent& event, const TrayClickBusy& busy,
                        const Sleeper& sleep);

// Raises the main window, waits the click guard and clears the flag.
void bring_main_forward_thread(const std::shared_ptr<framework::App>& app, const TrayClickBusy& busy,
                               const Sleeper& sleep);

}  // namespace quillo::shell
