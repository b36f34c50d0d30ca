// What every view of the program allows: where its navigations go (navigation_policy.h), which
// permissions its pages get (permissions.h), their notifications on the desktop, sound without
// a user gesture; and, for the shared web context, where downloads go (downloads.h).
#pragma once

#include <webkit2/webkit2.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "framework/gtk/desktop_handler.h"
#include "framework/gtk/desktop_notifications.h"

namespace quillo::framework::gtk {

struct ViewPolicies {
  std::string page_origin;
  std::vector<std::string> frame_origins;  // see decide_navigation
  DesktopHandler open_with_desktop;
  const NotificationSender* notifications = nullptr;
  // Set just before the program loads an address into the view; the next main-frame
  // navigation is that load, whatever its origin.
  bool program_load_pending = false;
  bool program_response_pending = false;  // and its answer is still to come
  // Between the top page's word that its clipboard read starts and that the call returned
  // (the bridge script says both, around the read's permission request).
  bool top_page_reading_clipboard = false;
};

// The view's website policies at construction: media plays without a user gesture.
WebKitWebsitePolicies* new_website_policies();

// Connects the view's signals to `policies`, which outlives them; detach before it goes.
void attach_view_policies(WebKitWebView* view, ViewPolicies* policies);
void detach_view_policies(WebKitWebView* view, ViewPolicies* policies);

struct DownloadRoutes {
  // The path the user chose in the save dialog for the view's next download, taken once.
  std::function<std::optional<std::filesystem::path>(WebKitWebView*)> take_save_choice;
  // Tells the view's page that its download failed.
  std::function<void(WebKitWebView*, const std::string& file_name, const std::string& message)> report_failure;
  std::function<std::filesystem::path()> download_folder;
};

// Grants notifications to the program's own origin from the start, and routes every download
// of the context; both outlive the context.
void attach_context_policies(WebKitWebContext* context, const std::string* page_origin, DownloadRoutes* downloads);

}  // namespace quillo::framework::gtk
