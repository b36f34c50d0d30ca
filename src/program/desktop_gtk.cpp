// The Linux desktop program's backend: GTK windows with WebKitGTK views, the Linux desktop's
// facilities.
#include <filesystem>

#include "audio/events.h"
#include "context/analytics_frame.h"
#include "core/folders.h"
#include "framework/gtk/gtk_app.h"
#include "framework/gtk/page_operations.h"
#include "overlay/logged_traffic.h"
#include "platform/linux_desktop.h"
#include "program/desktop.h"
#include "program/startup.h"

namespace quillo::program {

namespace {

framework::gtk::GtkAppConfig gtk_config(const context::AppContext& context, const framework::ServiceAddresses& addresses) {
  framework::gtk::GtkAppConfig config;
  config.identifier = context.config.identifier;
  config.windows = context.config.windows;
  config.service_addresses_script = framework::service_addresses_script(addresses);
  config.frame_origins = {std::string(context::kAnalyticsFrameOrigin)};
  config.serve = program_asset_server(*context.assets, context.config.security.content_security_policy, addresses,
                                      framework::gtk::kPageOrigin);
  std::filesystem::path fallback = std::filesystem::temp_directory_path();
  config.data_dir = core::local_app_data_dir().value_or(fallback) / config.identifier;
  config.cache_dir = core::user_cache_dir().value_or(fallback) / config.identifier;
  config.runtime_dir = core::user_runtime_dir().value_or(fallback);
  config.window_icon = context.default_window_icon;
  config.event_log_details.insert(overlay::kTrafficWithoutSecrets.begin(), overlay::kTrafficWithoutSecrets.end());
  // The meter's levels come about 60 times a second: a busy overlay takes the newest, and the
  // dictation's state events never wait behind old levels.
  config.superseded_events.insert(audio::kLevelEvent);
  return config;
}

}  // namespace

void add_desktop_parts(framework::AppBuilder& builder) {
  framework::gtk::add_page_operations(builder);
  platform::install_linux_desktop(builder);
}

Result<int> run_desktop_app(const framework::AppBuilder& builder, const context::AppContext& context,
                            const framework::ServiceAddresses& addresses) {
  return framework::gtk::run_gtk_app(builder, gtk_config(context, addresses));
}

}  // namespace quillo::program
