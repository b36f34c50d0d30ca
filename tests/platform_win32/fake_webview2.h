// An in-process stand-in for the WebView2 runtime, at its COM interfaces: the environment, a
// controller and a webview per window, and the event arguments the webview hands its handlers.
// The test plays the page and the runtime: it navigates, requests resources, posts messages,
// asks permissions and starts downloads, and reads what the backend answered.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "framework/win32/com.h"
#include "framework/win32/webview2_stubs.h"

namespace quillo::framework::win32::testing {

// A fake is a stub with IUnknown, answering to each of the IIDs given.
template <class Stub>
class Fake : public ComObject<Stub> {
 public:
  using ComObject<Stub>::ComObject;
};

struct ServedResponse {
  int status = 0;
  std::string reason;
  std::string headers;  // as the backend wrote them, "Name: value" lines joined by CRLF
  std::string body;
  bool answered = false;  // the backend put a response
};

struct NavigationAnswer {
  bool cancelled = false;
};

class FakeWebview;

class FakeController final : public Fake<StubICoreWebView2Controller2> {
 public:
  FakeController(HWND parent, ComPtr<FakeWebview> webview);
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** out) override;
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override {
    this->bounds = bounds;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override {
    this->visible = visible != FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR color) override {
    background = color;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Close() override {
    closed = true;
    return S_OK;
  }

  HWND parent;
  ComPtr<FakeWebview> webview;
  RECT bounds{};
  bool visible = true;
  std::optional<COREWEBVIEW2_COLOR> background;
  bool closed = false;
};

// A custom scheme as the environment's options registered it.
struct RegisteredScheme {
  std::string name;
  bool secure = false;
  bool authority = false;
  std::vector<std::string> allowed_origins;
  bool operator==(const RegisteredScheme&) const = default;
};

class FakeEnvironment final : public Fake<StubICoreWebView2Environment> {
 public:
  FakeEnvironment() : Fake({IID_ICoreWebView2Environment}) {}
  // Takes what the runtime takes of the options it is made with (null: none), freeing what they
  // hand out as the runtime does.
  void made_with(ICoreWebView2EnvironmentOptions* options);
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* done) override;
  HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                                                      ICoreWebView2WebResourceResponse** out) override;

  // The webview in this window; null when the backend made none there.
  FakeWebview* webview_in(HWND parent) const;
  std::vector<ComPtr<FakeController>> controllers;
  HRESULT refuse_controllers = S_OK;  // a failure here fails every controller's creation
  std::vector<RegisteredScheme> schemes;
  std::string target_version;
};

// A WebResourceRequested filter; only one with the documents' source kind sees the requests of
// frames of other origins, which run in processes of their own.
struct ResourceFilter {
  std::string uri;
  bool frames = false;
  bool operator==(const ResourceFilter&) const = default;
};

class FakeWebview final : public Fake<StubICoreWebView2_22> {
 public:
  FakeWebview();
  // What the backend does to the webview.
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* done) override;
  HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT) override;
  HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilterWithRequestSourceKinds(
      LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT, COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS kinds) override;
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override;
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* out) override;
  HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* done) override;
  HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) override;
  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** out) override;
#define QUILLO_FAKE_EVENT(event, handler_iface)                                                  \
  HRESULT STDMETHODCALLTYPE add_##event(handler_iface* handler, EventRegistrationToken* token) override { \
    event##_handlers[++last_token] = ComPtr<handler_iface>(handler);                              \
    token->value = last_token;                                                                   \
    return S_OK;                                                                                 \
  }                                                                                              \
  HRESULT STDMETHODCALLTYPE remove_##event(EventRegistrationToken token) override {              \
    event##_handlers.erase(token.value);                                                         \
    return S_OK;                                                                                 \
  }                                                                                              \
  std::map<__int64, ComPtr<handler_iface>> event##_handlers;
  QUILLO_FAKE_EVENT(WebResourceRequested, ICoreWebView2WebResourceRequestedEventHandler)
  QUILLO_FAKE_EVENT(WebMessageReceived, ICoreWebView2WebMessageReceivedEventHandler)
  QUILLO_FAKE_EVENT(NavigationStarting, ICoreWebView2NavigationStartingEventHandler)
  QUILLO_FAKE_EVENT(NewWindowRequested, ICoreWebView2NewWindowRequestedEventHandler)
  QUILLO_FAKE_EVENT(PermissionRequested, ICoreWebView2PermissionRequestedEventHandler)
  QUILLO_FAKE_EVENT(ContentLoading, ICoreWebView2ContentLoadingEventHandler)
  QUILLO_FAKE_EVENT(DownloadStarting, ICoreWebView2DownloadStartingEventHandler)
#undef QUILLO_FAKE_EVENT

  // What the test, as the page and the runtime, does. A request of the top document, or of a
  // frame of another origin inside it; an address of a custom scheme reaches the handlers only
  // when the environment registered the scheme.
  ServedResponse request(const std::string& url);
  ServedResponse frame_request(const std::string& url);
  // The page's document posts this message (window.chrome.webview.postMessage's JSON).
  void page_posts(const std::string& message_json, const std::string& source_url);
  // A navigation of the top frame; commits (source, ContentLoading, the document's request)
  // unless a handler cancels it.
  NavigationAnswer navigate_by_page(const std::string& url, bool user_initiated);
  struct NewWindowAnswer {
    bool handled = false;
  };
  NewWindowAnswer open_window(const std::string& url, bool user_initiated);
  COREWEBVIEW2_PERMISSION_STATE ask_permission(COREWEBVIEW2_PERMISSION_KIND kind, const std::string& asker_url);
  struct DownloadAnswer {
    std::filesystem::path path;
    bool handled = false;
  };
  DownloadAnswer start_download(const std::filesystem::path& default_path);
  // Runs the completions of the scripts held back (hold_scripts), in order.
  void finish_scripts();

  std::vector<std::string> document_scripts;
  std::vector<ResourceFilter> filters;
  std::vector<std::string> scripts_run;
  std::vector<std::string> posted;  // PostWebMessageAsJson, in order
  std::string source;
  bool hold_scripts = false;
  std::vector<ComPtr<ICoreWebView2ExecuteScriptCompletedHandler>> held;
  __int64 last_token = 0;
  ComPtr<FakeEnvironment> environment;

 private:
  NavigationAnswer navigate(const std::string& url, bool user_initiated);
  ServedResponse requested(const std::string& url, bool from_frame);
};

// The bridge token of the webview's window, as its bridge script carries it.
std::string token_of(const FakeWebview& webview);

// The page's call as the bridge script posts it through the channel.
std::string page_message(std::int64_t reply, const OrderedJson& message);

// The answer the page got for its message `reply`; null when none came.
OrderedJson answer_to(const FakeWebview& webview, std::int64_t reply);

}  // namespace quillo::framework::win32::testing
