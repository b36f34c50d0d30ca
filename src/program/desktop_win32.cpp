#include "program/desktop_win32.h"

#include <objbase.h>

#include <filesystem>

#include "audio/events.h"
#include "context/analytics_frame.h"
#include "core/folders.h"
#include "framework/win32/icon_win32.h"
#include "framework/win32/message_loop.h"
#include "framework/win32/page_operations_win32.h"
#include "framework/win32/runtime.h"
#include "platform/win32/win32_system.h"
#include "program/desktop.h"

namespace quillo::program {

namespace win32 = framework::win32;

void add_desktop_parts(framework::AppBuilder& builder) {
  win32::add_page_operations(builder);
  // Windows' own windowing, input, clipboard and regions, for the insertion and the overlay.
  auto desktop = std::make_shared<platform::win32::Win32Platform>();
  builder.manage(std::shared_ptr<platform::Platform>(desktop, &desktop->platform));
}

win32::WebviewAppConfig webview_app_config(const framework::AppBuilder& builder, const context::AppContext& context,
                                           const framework::ServiceAddresses& addresses,
                                           win32::EnvironmentFactory create_environment) {
  win32::WebviewAppConfig config;
  config.identifier = context.config.identifier;
  config.windows = context.config.windows;
  config.serve = program_asset_server(*context.assets, context.config.security.content_security_policy, addresses,
                                      win32::kPageOrigin);
  // The user data folder, in which WebView2 keeps EBWebView\Default: the profile that the
  // migration fills.
  config.profile = core::local_app_data_dir().value_or(std::filesystem::temp_directory_path()) / config.identifier;
  config.window_icon = context.default_window_icon;
  config.open_with_desktop = [](const std::string& url) { (void)win32::open_with_shell(url); };
  config.download_folder = win32::windows_download_folder();
  // The meter's levels come about 60 times a second: a busy overlay takes the newest.
  config.superseded_events.insert(audio::kLevelEvent);
  config.service_addresses_script = framework::service_addresses_script(addresses);
  config.frame_origins = {std::string(context::kAnalyticsFrameOrigin)};
  config.create_environment = std::move(create_environment);
  // The windows' icon lives as long as the process.
  config.make_window = win32::win32_window_factory(win32::make_icon(context.default_window_icon));
  config.make_hotkeys = win32::win32_hotkeys_factory(builder.has_service(framework::Service::GlobalShortcuts));
  config.make_tray = win32::win32_tray_factory();
  return config;
}

DesktopRun webview_desktop(win32::EnvironmentFactory create_environment) {
  return [create_environment](const framework::AppBuilder& builder, const context::AppContext& context,
                              const framework::ServiceAddresses& addresses) -> Result<int> {
    win32::become_per_monitor_dpi_aware();
    // WebView2, the save dialog and the shell want a single-threaded apartment on the loop's thread.
    HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    Result<int> ran = win32::run_webview_app(builder, webview_app_config(builder, context, addresses, create_environment));
    if (SUCCEEDED(com)) ::CoUninitialize();
    return ran;
  };
}

Result<int> run_desktop_app(const framework::AppBuilder& builder, const context::AppContext& context,
                            const framework::ServiceAddresses& addresses) {
  return webview_desktop(win32::runtime_environment_factory())(builder, context, addresses);
}

}  // namespace quillo::program
