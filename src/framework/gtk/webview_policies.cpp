/*
 * Answers WebKit's questions about what a view may do and where its downloads go. The view's
 * signals share one ViewPolicies: navigations and new windows are loaded, handed to the desktop or
 * refused, and permissions and notifications depend on whether the view shows the program's own
 * page. A load by the program passes two checks in turn, with program_load_pending spent at the
 * navigation and program_response_pending at its answer. Downloads are handled per context: each
 * gets a DownloadRecord when it starts, which the later destination, failure and finish handlers
 * look up on the download object.
 */
#include "framework/gtk/webview_policies.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <system_error>
#include <utility>

#include "core/private_files.h"
#include "framework/bridge.h"
#include "framework/downloads.h"
#include "framework/navigation_policy.h"
#include "framework/permissions.h"

namespace quillo::framework::gtk {
namespace {

// A view that has loaded nothing has a null address and so does not count as showing the program's
// page.
bool shows_own_page(WebKitWebView* view, const std::string& page_origin) {
  const char* uri = webkit_web_view_get_uri(view);
  return uri && url_origin(uri) == page_origin;
}

// The view's own handler goes first, and the shared open_with_desktop serves when none is set. A
// failure is only logged: the callers make no navigation of it, so the page stays as it is.
void hand_to_desktop(const ViewPolicies& policies, const std::string& url) {
  Status opened = policies.open_with_desktop ? policies.open_with_desktop(url) : open_with_desktop(url);
  if (!opened) std::fprintf(stderr, "quillo: the desktop could not open %s: %s\n", url.c_str(), opened.error().c_str());
}

// The main frame's answer: shown only when it is the program's page or the program's own load.
gboolean decide_response(ViewPolicies& policies, WebKitResponsePolicyDecision* decision) {
  // FALSE leaves the decision to WebKit, so images, scripts and the documents of inner frames are
  // not judged here.
  if (!webkit_response_policy_decision_is_main_frame_main_resource(decision)) return FALSE;
  const char* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(decision));
  // Read and cleared before the test, so the allowance covers one main-frame answer. If the
  // program loads a foreign address, the navigation step sets this flag, this answer sees true,
  // and the next answer sees false again.
  bool program_initiated = std::exchange(policies.program_response_pending, false);
  if (main_frame_may_show(uri ? uri : "", program_initiated, policies.page_origin)) return FALSE;  // WebKit shows or downloads it
  // Ignoring the answer at this stage drops the load before it replaces the page on show.
  webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
  return TRUE;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data) {
  auto& policies = *static_cast<ViewPolicies*>(data);
  // A response decision is a different GObject type from the navigation decisions, so it must
  // branch off before the cast below.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
    return decide_response(policies, WEBKIT_RESPONSE_POLICY_DECISION(decision));
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  std::string url = uri ? uri : "";
  NavigationRequest request;
  // With responses gone, the types left are a navigation in an existing frame and a request for a
  // new window.
  request.kind = type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION ? NavigationKind::Frame : NavigationKind::NewWindow;
  request.url = url;
  request.link_clicked = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
  request.user_gesture = webkit_navigation_action_is_user_gesture(action);
  // The kind is tested first, so a new-window request does not use up the flag meant for the
  // program's load. Taking the flag here passes the allowance on to decide_response.
  if (request.kind == NavigationKind::Frame && std::exchange(policies.program_load_pending, false)) {
    request.program_initiated = true;
    policies.program_response_pending = true;
  }
  // Each outcome settles the decision with use or ignore, which is why the function can return
  // TRUE and keep WebKit's default handling out.
  switch (decide_navigation(request, policies.page_origin, policies.frame_origins)) {
    case NavigationOutcome::Load:
      webkit_policy_decision_use(decision);
      break;
    case NavigationOutcome::HandToDesktop:
      webkit_policy_decision_ignore(decision);
      hand_to_desktop(policies, url);
      break;
    case NavigationOutcome::Refuse:
      webkit_policy_decision_ignore(decision);
      break;
  }
  return TRUE;
}

// A navigation that fails or is refused leaves the page as it was, never WebKit's error page in
// its place.
gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer) { return TRUE; }

// A script's window.open arrives here without a policy question: it makes no webview either,
// and goes to the desktop by the same rule.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
  auto& policies = *static_cast<ViewPolicies*>(data);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  std::string url = uri ? uri : "";
  NavigationRequest request;
  request.kind = NavigationKind::NewWindow;
  request.url = url;
  request.link_clicked = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
  request.user_gesture = webkit_navigation_action_is_user_gesture(action);
  // Only HandToDesktop has an effect here; any other outcome just leaves the window unopened. No
  // frame origins are passed, as the request is for a window and not for a frame.
  if (decide_navigation(request, policies.page_origin) == NavigationOutcome::HandToDesktop) hand_to_desktop(policies, url);
  // Null tells WebKit that no view was made, so the script gets no window.
  return nullptr;
}

// Sorts WebKit's request classes into the program's kinds. A request for camera and microphone
// together counts as Camera, because the video test comes before the Microphone fallback. An
// unlisted class becomes Other, so grant_permission still decides on it.
PermissionKind kind_of(WebKitPermissionRequest* request) {
  if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) return PermissionKind::Notifications;
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    if (webkit_user_media_permission_is_for_display_device(media)) return PermissionKind::ScreenCapture;
    if (webkit_user_media_permission_is_for_video_device(media)) return PermissionKind::Camera;
    return PermissionKind::Microphone;
  }
  if (WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request)) return PermissionKind::DeviceInfo;
  if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) return PermissionKind::Geolocation;
  if (WEBKIT_IS_POINTER_LOCK_PERMISSION_REQUEST(request)) return PermissionKind::PointerLock;
  if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) return PermissionKind::Clipboard;
  if (WEBKIT_IS_MEDIA_KEY_SYSTEM_PERMISSION_REQUEST(request)) return PermissionKind::MediaKeySystem;
  if (WEBKIT_IS_WEBSITE_DATA_ACCESS_PERMISSION_REQUEST(request)) return PermissionKind::WebsiteDataAccess;
  if (WEBKIT_IS_INSTALL_MISSING_MEDIA_PLUGINS_PERMISSION_REQUEST(request)) return PermissionKind::MediaPlugins;
  return PermissionKind::Other;
}

gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer data) {
  auto& policies = *static_cast<ViewPolicies*>(data);
  // Built afresh for every request, since both the address on show and the clipboard flag change
  // while the view lives.
  PermissionAsker asker{shows_own_page(view, policies.page_origin), policies.top_page_reading_clipboard};
  // The request is answered at once and the user is not asked; TRUE then tells WebKit that it has
  // been dealt with.
  if (grant_permission(kind_of(request), asker)) webkit_permission_request_allow(request);
  else webkit_permission_request_deny(request);
  return TRUE;
}

// The page's permission query for notifications answers as a request would; other queries keep
// WebKit's answer.
gboolean on_query_permission_state(WebKitWebView* view, WebKitPermissionStateQuery* query, gpointer data) {
  auto& policies = *static_cast<ViewPolicies*>(data);
  if (std::string_view(webkit_permission_state_query_get_name(query)) != "notifications") return FALSE;
  // Only the origin is filled in, so the answer does not depend on a clipboard read in progress.
  // The result is granted or denied, never the "prompt" state.
  bool granted = grant_permission(PermissionKind::Notifications, {.own_origin = shows_own_page(view, policies.page_origin)});
  webkit_permission_state_query_finish(query, granted ? WEBKIT_PERMISSION_STATE_GRANTED : WEBKIT_PERMISSION_STATE_DENIED);
  return TRUE;
}

// Returns TRUE even when nothing was sent, so WebKit does not show a notification of its own for a
// foreign page or a view without a sender.
gboolean on_show_notification(WebKitWebView* view, WebKitNotification* notification, gpointer data) {
  auto& policies = *static_cast<ViewPolicies*>(data);
  if (policies.notifications && shows_own_page(view, policies.page_origin)) {
    const char* title = webkit_notification_get_title(notification);
    const char* body = webkit_notification_get_body(notification);
    send_desktop_notification(*policies.notifications, title ? title : "", body ? body : "");
  }
  return TRUE;
}

// One download on its way: which view started it and what it was called.
struct DownloadRecord {
  DownloadRoutes* routes;
  // Weak, because a download can outlast the view that started it; the handlers must cope with
  // null.
  GWeakRef view;
  // Empty until on_decide_destination has run, which the failure and finish handlers test for.
  std::filesystem::path destination;
};

// Runs when the download object lets go of its data. GObject keeps track of the address of an
// initialised GWeakRef, so it must be cleared before the memory is freed, and the record must not
// be moved or copied while in use.
void free_record(gpointer data) {
  auto* record = static_cast<DownloadRecord*>(data);
  g_weak_ref_clear(&record->view);
  delete record;
}

constexpr const char* kRecordKey = "quillo-download";

gboolean on_decide_destination(WebKitDownload* download, const gchar* suggested, gpointer) {
  auto* record = static_cast<DownloadRecord*>(g_object_get_data(G_OBJECT(download), kRecordKey));
  // g_weak_ref_get gives a strong reference or null, hence the unref once the choice has been
  // taken.
  auto* view = static_cast<WebKitWebView*>(g_weak_ref_get(&record->view));
  std::optional<std::filesystem::path> chosen;
  if (view) {
    chosen = record->routes->take_save_choice(view);
    g_object_unref(view);
  }
  std::filesystem::path folder = record->routes->download_folder();
  std::error_code ignored;
  // Only the default folder is created; a folder chosen by the user is left alone. An error is
  // ignored here because the download itself then fails, and on_download_failed names the missing
  // folder.
  if (!chosen) std::filesystem::create_directories(folder, ignored);
  DownloadDestination destination = download_destination(chosen, folder, suggested ? suggested : "",
                                                         [](const std::filesystem::path& path) {
                                                           std::error_code error;
                                                           // A path that cannot be examined counts as existing,
                                                           // so it is not mistaken for a free name.
                                                           return std::filesystem::exists(path, error) || error;
                                                         });
  record->destination = destination.path;
  // The destination is set as a file URI, with special characters escaped: a file "a b.pdf" ends
  // in "a%20b.pdf".
  gchar* uri = g_filename_to_uri(destination.path.c_str(), nullptr, nullptr);
  webkit_download_set_allow_overwrite(download, destination.may_overwrite);
  webkit_download_set_destination(download, uri);
  g_free(uri);
  return TRUE;
}

void on_download_failed(WebKitDownload* download, GError* error, gpointer) {
  auto* record = static_cast<DownloadRecord*>(g_object_get_data(G_OBJECT(download), kRecordKey));
  // WebKit says only "Load request cancelled" when it cannot make the file.
  std::filesystem::path folder = record->destination.parent_path();
  std::error_code ignored;
  // The folder is checked only if a destination was decided; otherwise WebKit's message stands.
  // With a destination of /data/in/a.pdf and no /data/in, the message is "the folder /data/in does
  // not exist".
  std::string message = !record->destination.empty() && !std::filesystem::is_directory(folder, ignored)
                            ? "the folder " + folder.string() + " does not exist"
                            : (error ? error->message : "the download failed");
  std::string file_name = record->destination.filename().string();
  std::fprintf(stderr, "quillo: the download of %s failed: %s\n", file_name.c_str(), message.c_str());
  // The log line above is written in any case, but the page can be told only while its view
  // exists.
  if (auto* view = static_cast<WebKitWebView*>(g_weak_ref_get(&record->view))) {
    record->routes->report_failure(view, file_name, message);
    g_object_unref(view);
  }
}

// The program makes its own files for the user alone; a download is the user's file, made with
// the mode the user's mask gives a new file, as any other program would.
void on_download_finished(WebKitDownload* download, gpointer) {
  auto* record = static_cast<DownloadRecord*>(g_object_get_data(G_OBJECT(download), kRecordKey));
  // WebKit emits "finished" after "failed" too, so there may be no destination, or no file at the
  // one decided.
  if (record->destination.empty()) return;
  struct stat info {};
  // lstat looks at the path itself, so a symbolic link, a device or another user's file keeps its
  // mode. For a regular file a mask of 022 gives 0644 and a mask of 077 gives 0600.
  if (::lstat(record->destination.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) return;
  (void)::fchmodat(AT_FDCWD, record->destination.c_str(), 0666 & ~core::user_file_mask(), AT_SYMLINK_NOFOLLOW);
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  auto* record = new DownloadRecord{static_cast<DownloadRoutes*>(data), {}, {}};
  // The view may be null for a download that no view started; the weak reference then simply
  // yields null.
  g_weak_ref_init(&record->view, webkit_download_get_web_view(download));
  // The record is attached before the signals are connected, because the handlers get no user data
  // and find it by this key. The download owns it from here on.
  g_object_set_data_full(G_OBJECT(download), kRecordKey, record, free_record);
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
  g_signal_connect(download, "failed", G_CALLBACK(on_download_failed), nullptr);
  g_signal_connect(download, "finished", G_CALLBACK(on_download_finished), nullptr);
}

void on_initialize_notification_permissions(WebKitWebContext* context, gpointer data) {
  const auto& page_origin = *static_cast<const std::string*>(data);
  WebKitSecurityOrigin* origin = webkit_security_origin_new_for_uri((page_origin + "/").c_str());
  GList* allowed = g_list_append(nullptr, origin);
  webkit_web_context_initialize_notification_permissions(context, allowed, nullptr);
  // This frees the list cells only; the origin's own reference is dropped by the next call.
  g_list_free(allowed);
  webkit_security_origin_unref(origin);
}

}  // namespace

WebKitWebsitePolicies* new_website_policies() {
  return webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
}

// Every handler gets the same `policies` pointer, even on_load_failed, which does not read it:
// detach_view_policies finds the handlers by that pointer.
void attach_view_policies(WebKitWebView* view, ViewPolicies* policies) {
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), policies);
  g_signal_connect(view, "create", G_CALLBACK(on_create), policies);
  g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), policies);
  g_signal_connect(view, "permission-request", G_CALLBACK(on_permission_request), policies);
  g_signal_connect(view, "query-permission-state", G_CALLBACK(on_query_permission_state), policies);
  g_signal_connect(view, "show-notification", G_CALLBACK(on_show_notification), policies);
}

void detach_view_policies(WebKitWebView* view, ViewPolicies* policies) { g_signal_handlers_disconnect_by_data(view, policies); }

void attach_context_policies(WebKitWebContext* context, const std::string* page_origin, DownloadRoutes* downloads) {
  // Signal data is a plain void pointer, so the const has to go; the handler reads the string as
  // const again.
  g_signal_connect(context, "initialize-notification-permissions", G_CALLBACK(on_initialize_notification_permissions),
                   const_cast<std::string*>(page_origin));
  g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), downloads);
}

}  // namespace quillo::framework::gtk
