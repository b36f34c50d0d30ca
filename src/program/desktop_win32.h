// The Windows desktop program's backend: WebView2 in Win32 windows, with the environment made
// by the installed runtime or, in tests, by a stand-in.
#pragma once

#include "framework/win32/webview_app.h"
#include "program/startup.h"

namespace quillo::program {

// The backend's configuration for the context: the windows and the icon, the pages under
// kPageOrigin, the profile below the local application-data folder, the system's windows, hotkeys
// (when the builder adds the service) and tray.
framework::win32::WebviewAppConfig webview_app_config(const framework::AppBuilder& builder,
                                                      const context::AppContext& context,
                                                      const framework::ServiceAddresses& addresses,
                                                      framework::win32::EnvironmentFactory create_environment);

// The application's run over WebView2 with environments from `create_environment`.
DesktopRun webview_desktop(framework::win32::EnvironmentFactory create_environment);

}  // namespace quillo::program
