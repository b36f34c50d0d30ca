// One window's WebView2: its controller in the window's client area and its webview, with the
// program's rules attached: the pages served from the program's own origin, the bridge (a
// script added at document creation, WebMessageReceived, PostWebMessageAsJson), navigation and
// new-window refusals, permission answers and the downloads' destination.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "context/asset_table.h"
#include "core/result.h"
#include "framework/asset_answer.h"
#include "framework/bridge.h"
#include "framework/win32/com.h"

namespace quillo::framework::win32 {

// What a window's webview needs from the application.
struct HostRoutes {
  std::string label;
  std::string token;  // travels with every bridge message of the window's top page
  std::string page_origin;
  std::vector<std::string> frame_origins;  // further origins of ours that frames may show
  std::vector<std::string> document_scripts;  // run in every top document at its creation, in order
  AssetServer serve;
  std::function<void(PageCall)> route_call;
  std::function<void(const std::string& url)> open_with_desktop;
  // The path the user chose in the save dialog for this window's next download, taken once.
  std::function<std::optional<std::filesystem::path>()> take_save_choice;
  std::function<std::filesystem::path()> download_folder;
  // A new document started in the top frame: its listeners and save choice are gone.
  std::function<void()> on_new_document;
};

class WebviewHost : public std::enable_shared_from_this<WebviewHost> {
 public:
  using Ready = std::function<void(Result<std::shared_ptr<WebviewHost>>)>;
  // Makes the controller inside `parent` and loads `url`; `ready` runs on the loop's thread once
  // the webview exists (or could not be made).
  static void create(ICoreWebView2Environment* environment, HWND parent, HostRoutes routes, bool transparent,
                     std::string url, Ready ready);
  ~WebviewHost();

  // Sizes the webview to the parent's client area.
  void fit();
  void set_visible(bool visible);
  // Runs a script in the top document; `done` (may be empty) once it ran or failed.
  void run_script(const std::string& script, std::function<void()> done);
  // The top document's address, as WebView2 reports it.
  std::string source() const;
  // Detaches every handler and closes the controller.
  void close();

 private:
  WebviewHost(ComPtr<ICoreWebView2Environment> environment, HWND parent, HostRoutes routes);
  Status attach(ComPtr<ICoreWebView2Controller> controller, bool transparent);
  HRESULT on_resource_requested(ICoreWebView2WebResourceRequestedEventArgs* args);
  HRESULT on_message(ICoreWebView2WebMessageReceivedEventArgs* args);
  HRESULT on_navigation_starting(ICoreWebView2NavigationStartingEventArgs* args);
  HRESULT on_new_window(ICoreWebView2NewWindowRequestedEventArgs* args);
  HRESULT on_permission(ICoreWebView2PermissionRequestedEventArgs* args);
  HRESULT on_download(ICoreWebView2DownloadStartingEventArgs* args);
  void reply(std::int64_t id, const Json& answer);
  void load(const std::string& url);

  ComPtr<ICoreWebView2Environment> environment_;
  HWND parent_;
  HostRoutes routes_;
  ComPtr<ICoreWebView2Controller> controller_;
  ComPtr<ICoreWebView2> webview_;
  std::vector<std::pair<HRESULT (STDMETHODCALLTYPE ICoreWebView2::*)(EventRegistrationToken), EventRegistrationToken>>
      registrations_;
  std::optional<EventRegistrationToken> download_registration_;
  bool program_load_pending_ = false;
};

// The WebView2 side of the bridge for a top page: window.webkit.messageHandlers.quillo's
// postMessage (a promise of the reply's text) over window.chrome.webview, so the bridge script
// is the same on both platforms. Frames get nothing.
std::string webview2_channel_script();

}  // namespace quillo::framework::win32
