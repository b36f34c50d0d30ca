// The framework's backend on Windows: one WebView2 environment whose user data folder is the
// program's profile, and in every window of the window backend a controller showing the
// program's own pages under its own origin. The window, tray and hotkey backends are given by
// the composition, so each can be tested (and swapped) on its own.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "context/app_context.h"
#include "core/result.h"
#include "framework/builder.h"
#include "framework/main_thread.h"
#include "framework/win32/webview_host.h"

namespace quillo::framework::win32 {

// http under a host name of localhost: WebView2 serves it through WebResourceRequested without
// a scheme of its own, and the pages count as a secure context.
inline constexpr std::string_view kPageOrigin = "http://quillo.localhost";

// Makes the one environment with the options given (environment_options.h), calling `done` on
// the loop's thread: the real one through WebView2Loader.dll, tests with a fake.
using EnvironmentFactory = std::function<HRESULT(const std::filesystem::path& user_data_folder,
                                                 ICoreWebView2EnvironmentOptions* options,
                                                 ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done)>;
// Makes a platform window from its definition on the loop's thread (`main`); `events` gets its
// window events (Resized and Destroyed at least, and CloseRequested before it closes).
using WindowFactory = std::function<Result<std::shared_ptr<Window>>(const WindowSpec&, std::shared_ptr<MainThread> main,
                                                                   WindowEventHandler events)>;

// Makes the app's hotkey and tray services on the loop's thread (`main`), at the start.
using HotkeysFactory = std::function<std::unique_ptr<HotkeyService>(App&, std::shared_ptr<MainThread> main)>;
using TrayFactory = std::function<std::unique_ptr<TrayService>(App&, std::shared_ptr<MainThread> main)>;

struct WebviewAppConfig {
  std::string identifier;           // names the single-instance guard
  std::vector<WindowSpec> windows;  // created in this order when the loop starts
  AssetServer serve;
  std::filesystem::path profile;  // WebView2's user data folder, one for every window
  context::WindowIcon window_icon;
  std::function<void(const std::string& url)> open_with_desktop;
  std::filesystem::path download_folder;
  // Events whose newest payload makes the older ones moot (a meter's level); see GtkAppConfig.
  std::set<std::string, std::less<>> superseded_events;
  std::string service_addresses_script;  // run beside the bridge in every top page; none when empty
  // Further origins of ours that frames inside the pages may show ("quillo://analytics.localhost"):
  // served like the own origin, their custom schemes registered with the environment.
  std::vector<std::string> frame_origins;
  EnvironmentFactory create_environment;
  WindowFactory make_window;
  HotkeysFactory make_hotkeys;
  TrayFactory make_tray;
};

// The window backend's windows (Win32Window), carrying `icon` (may be null).
WindowFactory win32_window_factory(HICON icon);
// The system's hotkeys (Win32Hotkeys; every registration fails unless `installed`) and the
// notification area's tray (Win32Tray), each attached to the app.
HotkeysFactory win32_hotkeys_factory(bool installed);
TrayFactory win32_tray_factory();

// Builds and runs the application on the calling thread, which becomes the loop's thread: the
// single-instance guard (when the builder asks for it), the environment, the windows in table
// order with their webviews, the setup hook, then the message loop. Gives the code given to
// App::exit, or 0 for a second start that handed over to the running instance; the error says
// why the application could not start ("Failed to setup app: ..." for a window or the setup
// hook).
Result<int> run_webview_app(const AppBuilder& builder, const WebviewAppConfig& config);

}  // namespace quillo::framework::win32
