// The real backend of the framework on Linux: GTK 3 windows holding WebKitGTK views that show
// the program's own pages under quillo://localhost/.
#pragma once

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "context/app_context.h"
#include "context/asset_table.h"
#include "context/window_spec.h"
#include "core/result.h"
#include "framework/asset_answer.h"
#include "framework/builder.h"
#include "framework/gtk/desktop_handler.h"

namespace quillo::framework::gtk {

inline constexpr std::string_view kPageScheme = "quillo";
inline constexpr std::string_view kPageOrigin = "quillo://localhost";

struct GtkAppConfig {
  std::string identifier;                // names the single-instance socket
  std::vector<context::WindowSpec> windows;  // created in this order when the loop starts
  AssetServer serve;
  std::filesystem::path data_dir;     // the pages' storage, one profile for every window
  std::filesystem::path cache_dir;    // the webview's caches
  std::filesystem::path runtime_dir;  // where the single-instance socket lives
  context::WindowIcon window_icon;    // the windows', the tray's and the notifications' image
  DesktopHandler open_with_desktop;   // where clicked outside links go; empty: the desktop's default
  std::filesystem::path download_dir; // downloads without a save dialog; empty: the user's download folder
  // Events and commands whose payload or arguments the test event log records (see
  // QUILLO_TEST_EVENT_LOG); everything else is logged by name only.
  std::set<std::string, std::less<>> event_log_details;
  // Events whose newest payload makes the older ones moot (a meter's level): a page that has not
  // yet run one delivery of such an event gets, once it has, only the newest payload that came
  // meanwhile. A page that falls behind thus never queues them, nor the events sent after them.
  std::set<std::string, std::less<>> superseded_events;
  // Defines window.__QUILLO_SERVICE_ADDRESSES__ in every top page at document start, beside the
  // bridge (service_addresses_script); none when empty.
  std::string service_addresses_script;
  // Further origins of the program's scheme, answered by `serve` too, that the pages may show in
  // frames inside them (never in the main frame): "quillo://analytics.localhost".
  std::vector<std::string> frame_origins;
};

// Builds and runs the application: the single-instance guard (when the builder asks for it),
// the windows in table order, the setup hook, then the event loop on the calling thread, which
// becomes the event-loop thread. Gives the exit code: 0 for a second start that handed over to
// the running instance, else the code given to App::exit. The error says why the application
// could not be built or started; a failed window or setup hook gives "Failed to setup app: {}".
Result<int> run_gtk_app(const AppBuilder& builder, const GtkAppConfig& config);

}  // namespace quillo::framework::gtk
