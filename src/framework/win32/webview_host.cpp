/*
 * Puts one WebView2 webview into a window and answers everything its page asks for. create makes
 * the controller, attach adds scripts, filters and handlers, and only then does load start the
 * first navigation. From there WebView2 drives the code: requests for the served origins are
 * answered by asset_answer, messages become page calls whose replies return under their number,
 * and navigations, new windows, permissions and downloads are put to the policy functions.
 * program_load_pending_ links load with the navigation and content events, and close undoes the
 * whole, leaving null pointers that later calls check for.
 */
#include "framework/win32/webview_host.h"

#include <algorithm>

#include "framework/asset_answer.h"
#include "framework/downloads.h"
#include "framework/navigation_policy.h"
#include "framework/permissions.h"
#include "framework/win32/win32_text.h"

namespace quillo::framework::win32 {

namespace {

std::string dump(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

// The channel keeps the bridge script's contract: postMessage(text) gives a promise of the
// reply's text. Each message carries a number its reply comes back with.
constexpr std::string_view kChannelSource = R"JS((() => {
  if (window !== window.top || !window.chrome || !window.chrome.webview || window.webkit) return;
  const webview = window.chrome.webview;
  const waiting = new Map();
  let nextReply = 1;
  webview.addEventListener('message', (event) => {
    const data = event.data;
    if (!data || typeof data.reply !== 'number') return;
    const settle = waiting.get(data.reply);
    if (!settle) return;
    waiting.delete(data.reply);
    settle(data.answer);
  });
  const quillo = {
    postMessage: (text) => new Promise((resolve) => {
      const reply = nextReply++;
      waiting.set(reply, resolve);
      webview.postMessage({ reply, message: String(text) });
    }),
  };
  Object.defineProperty(window, 'webkit', {
    value: Object.freeze({ messageHandlers: Object.freeze({ quillo: Object.freeze(quillo) }) }),
    enumerable: false, configurable: false, writable: false,
  });
})();
)JS";

PermissionKind permission_kind(COREWEBVIEW2_PERMISSION_KIND kind) {
  switch (kind) {
    case COREWEBVIEW2_PERMISSION_KIND_MICROPHONE: return PermissionKind::Microphone;
    case COREWEBVIEW2_PERMISSION_KIND_CAMERA: return PermissionKind::Camera;
    case COREWEBVIEW2_PERMISSION_KIND_GEOLOCATION: return PermissionKind::Geolocation;
    case COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS: return PermissionKind::Notifications;
    case COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ: return PermissionKind::Clipboard;
    case COREWEBVIEW2_PERMISSION_KIND_WINDOW_MANAGEMENT: return PermissionKind::ScreenCapture;
    default: return PermissionKind::Other;
  }
}

// A COM getter hands out a string that the caller must free, which take_co_text takes over. A null
// object or a failed getter gives an empty text; source() relies on that after close().
template <class Object>
std::string get_text(Object* object, HRESULT (STDMETHODCALLTYPE Object::*getter)(LPWSTR*)) {
  LPWSTR text = nullptr;
  if (!object || FAILED((object->*getter)(&text))) return {};
  return take_co_text(text);
}

// Settles one page call by a reply message to the window's page; any thread may settle it.
class ReplyResponder final : public Responder {
 public:
  using Send = std::function<void(Json answer)>;
  explicit ReplyResponder(Send send) : send_(std::move(send)) {}
  // Both outcomes share one shape: resolve(5) sends {"ok": true, "value": 5}, and reject puts its
  // reason under "error" with "ok" false.
  void resolve(Json value) override { settle(Json{{"ok", true}, {"value", std::move(value)}}); }
  void reject(Json reason) override { settle(Json{{"ok", false}, {"error", std::move(reason)}}); }

 private:
  void settle(Json answer) {
    // exchange gives the old value: the first settling sees false and sends, a later resolve or
    // reject sees true and is dropped, so a call gets one answer at most.
    if (settled_.exchange(true)) return;
    send_(std::move(answer));
  }
  Send send_;
  std::atomic<bool> settled_{false};
};

}  // namespace

std::string webview2_channel_script() { return std::string(kChannelSource); }

WebviewHost::WebviewHost(ComPtr<ICoreWebView2Environment> environment, HWND parent, HostRoutes routes)
    : environment_(std::move(environment)), parent_(parent), routes_(std::move(routes)) {}

WebviewHost::~WebviewHost() { close(); }

// The completion handler owns the host until WebView2 answers, and `ready` must keep the host it
// gets, or its destructor closes the webview. When WebView2 refuses the request itself, `ready` is
// called before create returns, so callers have to expect both.
void WebviewHost::create(ICoreWebView2Environment* environment, HWND parent, HostRoutes routes, bool transparent,
                         std::string url, Ready ready) {
  std::shared_ptr<WebviewHost> host(new WebviewHost(ComPtr<ICoreWebView2Environment>(environment), parent, std::move(routes)));
  auto handler = make_handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
      IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
      [host, transparent, url = std::move(url), ready](HRESULT result, ICoreWebView2Controller* controller) -> HRESULT {
        if (FAILED(result) || !controller) {
          ready(err("WebView2 could not make the webview of the window `" + host->routes_.label + "` (HRESULT 0x" +
                    [result] {
                      // Room for eight digits and the closing null: E_FAIL prints as 80004005.
                      char hex[9];
                      std::snprintf(hex, sizeof hex, "%08lx", static_cast<unsigned long>(result));
                      return std::string(hex);
                    }() + ")"));
          return S_OK;
        }
        Status attached = host->attach(ComPtr<ICoreWebView2Controller>(controller), transparent);
        if (!attached) {
          // attach may have stopped halfway; close takes off the handlers added so far and shuts
          // the controller.
          host->close();
          ready(std::move(attached).take_error());
          return S_OK;
        }
        // Only after attach, so that the first document already has its scripts, its served
        // origins and its handlers.
        host->load(url);
        ready(host);
        return S_OK;
      });
  HRESULT started = environment->CreateCoreWebView2Controller(parent, handler.get());
  if (FAILED(started)) ready(err("WebView2 refused to make the webview of the window `" + host->routes_.label + "`"));
}

// Prepares the webview before its first page. A refusal that would leave the page without its
// bridge, its files or its navigation rules is an error; the transparent background, the status
// bar setting and the download event are extras, and their lack is passed over.
Status WebviewHost::attach(ComPtr<ICoreWebView2Controller> controller, bool transparent) {
  controller_ = std::move(controller);
  if (FAILED(controller_->get_CoreWebView2(webview_.put())) || !webview_)
    return err("the controller of the window `" + routes_.label + "` has no webview");
  if (transparent) {
    // The background colour needs this later interface; without it the webview keeps its own
    // background. The zeros include alpha, so nothing is painted behind the page.
    if (auto second = controller_.query<ICoreWebView2Controller2>(IID_ICoreWebView2Controller2))
      second->put_DefaultBackgroundColor(COREWEBVIEW2_COLOR{0, 0, 0, 0});
  }
  ComPtr<ICoreWebView2Settings> settings;
  if (SUCCEEDED(webview_->get_Settings(settings.put())) && settings) settings->put_IsStatusBarEnabled(FALSE);

  // Scripts are added in the order host_routes gave them. They run in frames too, where the
  // channel script returns at once because its window is not the top one. Only the call's own
  // result is checked; the completion handler ignores what follows.
  for (const std::string& script : routes_.document_scripts) {
    auto added = make_handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
        IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, [](HRESULT, LPCWSTR) { return S_OK; });
    if (FAILED(webview_->AddScriptToExecuteOnDocumentCreated(wide(script).c_str(), added.get())))
      return err("WebView2 refused the bridge script of the window `" + routes_.label + "`");
  }
  std::vector<std::string> served{routes_.page_origin};
  served.insert(served.end(), routes_.frame_origins.begin(), routes_.frame_origins.end());
  // The plain filter sees the top document's requests only: a frame of another origin (the
  // analytics frame) runs in a process of its own, whose requests need the documents' source kind.
  auto frames = webview_.query<ICoreWebView2_22>(IID_ICoreWebView2_22);
  for (const std::string& origin : served) {
    std::wstring filter = wide(origin + "/*");
    HRESULT added = frames ? frames->AddWebResourceRequestedFilterWithRequestSourceKinds(
                                 filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL,
                                 COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_DOCUMENT)
                           : webview_->AddWebResourceRequestedFilter(filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
    if (FAILED(added)) return err("WebView2 refused to serve " + origin + " to the window `" + routes_.label + "`");
  }

  // The webview keeps the handlers and the host keeps the webview, so a strong pointer in them
  // would make a ring that is never freed. Each token is stored beside its remove method, which is
  // how close() takes the handlers off again.
  std::weak_ptr<WebviewHost> weak = weak_from_this();
  EventRegistrationToken token{};
#define QUILLO_ADD_HANDLER(event, handler_iface, args_iface, method)                                              \
  {                                                                                                              \
    auto handler = make_handler<handler_iface>(IID_##handler_iface, [weak](ICoreWebView2*, args_iface* args) {   \
      auto self = weak.lock();                                                                                   \
      return self ? self->method(args) : S_OK;                                                                   \
    });                                                                                                          \
    if (FAILED(webview_->add_##event(handler.get(), &token)))                                                    \
      return err("WebView2 refused the " #event " handler of the window `" + routes_.label + "`");             \
    registrations_.emplace_back(&ICoreWebView2::remove_##event, token);                                          \
  }
  QUILLO_ADD_HANDLER(WebResourceRequested, ICoreWebView2WebResourceRequestedEventHandler,
                     ICoreWebView2WebResourceRequestedEventArgs, on_resource_requested)
  QUILLO_ADD_HANDLER(WebMessageReceived, ICoreWebView2WebMessageReceivedEventHandler,
                     ICoreWebView2WebMessageReceivedEventArgs, on_message)
  QUILLO_ADD_HANDLER(NavigationStarting, ICoreWebView2NavigationStartingEventHandler,
                     ICoreWebView2NavigationStartingEventArgs, on_navigation_starting)
  QUILLO_ADD_HANDLER(NewWindowRequested, ICoreWebView2NewWindowRequestedEventHandler,
                     ICoreWebView2NewWindowRequestedEventArgs, on_new_window)
  QUILLO_ADD_HANDLER(PermissionRequested, ICoreWebView2PermissionRequestedEventHandler,
                     ICoreWebView2PermissionRequestedEventArgs, on_permission)
#undef QUILLO_ADD_HANDLER
  auto loading = make_handler<ICoreWebView2ContentLoadingEventHandler>(
      IID_ICoreWebView2ContentLoadingEventHandler, [weak](ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs*) {
        if (auto self = weak.lock()) {
          // The program's load has reached its document, so the next navigation is judged as the
          // page's own.
          self->program_load_pending_ = false;
          if (self->routes_.on_new_document) self->routes_.on_new_document();
        }
        return S_OK;
      });
  if (FAILED(webview_->add_ContentLoading(loading.get(), &token)))
    return err("WebView2 refused the ContentLoading handler of the window `" + routes_.label + "`");
  registrations_.emplace_back(&ICoreWebView2::remove_ContentLoading, token);

  // Downloads are routed only where the runtime has the event (every Evergreen runtime does).
  if (auto fourth = webview_.query<ICoreWebView2_4>(IID_ICoreWebView2_4)) {
    auto download = make_handler<ICoreWebView2DownloadStartingEventHandler>(
        IID_ICoreWebView2DownloadStartingEventHandler, [weak](ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs* args) {
          auto self = weak.lock();
          return self ? self->on_download(args) : S_OK;
        });
    // Kept apart from registrations_, whose entries are methods of ICoreWebView2; an empty value
    // tells close() that there is nothing to remove.
    if (SUCCEEDED(fourth->add_DownloadStarting(download.get(), &token))) download_registration_ = token;
  }
  fit();
  return {};
}

void WebviewHost::load(const std::string& url) {
  if (!webview_) return;
  // Raised before Navigate, because on_navigation_starting reads it to tell this load from one the
  // page began.
  program_load_pending_ = true;
  webview_->Navigate(wide(url).c_str());
}

void WebviewHost::fit() {
  if (!controller_) return;
  // Client coordinates start at 0, so a client area of 800 by 600 gives the bounds 0, 0, 800, 600.
  // If GetClientRect fails they stay empty.
  RECT bounds{};
  GetClientRect(parent_, &bounds);
  controller_->put_Bounds(bounds);
}

void WebviewHost::set_visible(bool visible) {
  if (controller_) controller_->put_IsVisible(visible ? TRUE : FALSE);
}

// `done` is called whether the script ran, failed or could not be started, in the last case at
// once, inside this call. The application's superseding deliveries wait for it before they send
// the next payload. The script's result is ignored.
void WebviewHost::run_script(const std::string& script, std::function<void()> done) {
  auto finished = make_handler<ICoreWebView2ExecuteScriptCompletedHandler>(
      IID_ICoreWebView2ExecuteScriptCompletedHandler, [done](HRESULT, LPCWSTR) {
        if (done) done();
        return S_OK;
      });
  if (!webview_ || FAILED(webview_->ExecuteScript(wide(script).c_str(), finished.get())))
    if (done) done();
}

std::string WebviewHost::source() const { return get_text(webview_.get(), &ICoreWebView2::get_Source); }

// May be called again: the owner, a failed attach and the destructor all use it, and a second call
// finds nothing left to undo. Handlers come off first, while the webview is still there to remove
// them from; then the controller is closed and released.
void WebviewHost::close() {
  if (webview_) {
    for (auto& [remove, token] : registrations_) (webview_.get()->*remove)(token);
    if (download_registration_)
      if (auto fourth = webview_.query<ICoreWebView2_4>(IID_ICoreWebView2_4)) fourth->remove_DownloadStarting(*download_registration_);
  }
  registrations_.clear();
  download_registration_.reset();
  webview_ = nullptr;
  if (controller_) controller_->Close();
  controller_ = nullptr;
}

// Returning without a response leaves the request to WebView2's ordinary loading.
HRESULT WebviewHost::on_resource_requested(ICoreWebView2WebResourceRequestedEventArgs* args) {
  ComPtr<ICoreWebView2WebResourceRequest> request;
  if (FAILED(args->get_Request(request.put())) || !request) return S_OK;
  std::string url = get_text(request.get(), &ICoreWebView2WebResourceRequest::get_Uri);
  AssetAnswer answer = asset_answer(routes_.serve, url, routes_.page_origin);
  std::string headers;
  // CRLF goes between the headers and not after the last: two of them become "A: 1\r\nB: 2".
  for (const auto& [name, value] : answer.headers) headers += (headers.empty() ? "" : "\r\n") + name + ": " + value;
  // SHCreateMemStream copies the bytes, so the stream may outlive `answer`. adopt takes over the
  // reference the call returns, without adding a second one that nobody would release.
  ComPtr<IStream> stream = ComPtr<IStream>::adopt(
      SHCreateMemStream(reinterpret_cast<const BYTE*>(answer.body.data()), static_cast<UINT>(answer.body.size())));
  ComPtr<ICoreWebView2WebResourceResponse> response;
  if (FAILED(environment_->CreateWebResourceResponse(stream.get(), answer.status, wide(answer.reason).c_str(),
                                                     wide(headers).c_str(), response.put())))
    return S_OK;
  return args->put_Response(response.get());
}

HRESULT WebviewHost::on_message(ICoreWebView2WebMessageReceivedEventArgs* args) {
  std::string source = get_text(args, &ICoreWebView2WebMessageReceivedEventArgs::get_Source);
  std::string text = get_text(args, &ICoreWebView2WebMessageReceivedEventArgs::get_WebMessageAsJson);
  // With false, text that is not JSON gives a discarded value, which is_object turns down, instead
  // of an exception inside a COM callback.
  Json envelope = Json::parse(text, nullptr, false);
  // Without a whole reply number there is no promise to answer, so the message is dropped.
  if (!envelope.is_object() || !envelope.contains("reply") || !envelope["reply"].is_number_integer()) return S_OK;
  std::int64_t id = envelope["reply"].get<std::int64_t>();
  std::weak_ptr<WebviewHost> weak = weak_from_this();
  // The answer may come long after this handler has returned. If the host is gone by then it is
  // dropped; otherwise the number leads it to the right promise.
  auto responder = std::make_shared<ReplyResponder>([weak, id](Json answer) {
    if (auto self = weak.lock()) self->reply(id, answer);
  });
  auto message = envelope.find("message");
  // From here on the page holds a waiting promise, so a message that cannot be read is rejected,
  // not dropped.
  Result<PageCall> read = message != envelope.end() && message->is_string()
                              ? read_page_message(message->get_ref<const std::string&>(), routes_.token)
                              : Result<PageCall>(err("the bridge could not read the message: it is not a text"));
  if (!read) {
    responder->reject(Json(read.error()));
    return S_OK;
  }
  PageCall call = std::move(*read);
  // Label, address and origin come from the host and from WebView2, not from the message, which
  // the page writes itself.
  call.window_label = routes_.label;
  call.page_url = source;
  call.own_origin = url_origin(source) == routes_.page_origin;
  call.responder = responder;
  if (routes_.route_call) routes_.route_call(std::move(call));
  return S_OK;
}

// The answer is dumped twice, first to a text of its own and then as a string inside the message.
// When call 7 resolves with 5, the page gets reply 7 with the text {"ok":true,"value":5}, which
// the channel passes on unparsed.
void WebviewHost::reply(std::int64_t id, const Json& answer) {
  // The page's channel gets the answer as the text the bridge script parses.
  std::string message = dump(Json{{"reply", id}, {"answer", dump(answer)}});
  if (webview_) webview_->PostWebMessageAsJson(wide(message).c_str());
}

HRESULT WebviewHost::on_navigation_starting(ICoreWebView2NavigationStartingEventArgs* args) {
  std::string url = get_text(args, &ICoreWebView2NavigationStartingEventArgs::get_Uri);
  BOOL user = FALSE;
  args->get_IsUserInitiated(&user);
  // Taken and cleared, so that after a cancelled load the page's next navigation does not pass for
  // the program's. It is raised again below when the load goes on, because a redirect brings
  // another NavigationStarting before ContentLoading and still belongs to the program's load.
  bool program = std::exchange(program_load_pending_, false);
  // NavigationStarting is the top frame's alone; WebView2 does not tell a link from a script, so
  // a user's gesture stands for a clicked link.
  NavigationRequest request{NavigationKind::Frame, url, user != FALSE, user != FALSE, program};
  NavigationOutcome outcome = decide_navigation(request, routes_.page_origin, routes_.frame_origins);
  bool shows = outcome == NavigationOutcome::Load && main_frame_may_show(url, program, routes_.page_origin);
  // This covers HandToDesktop too: that outcome is not Load, so the page stays where it is while
  // the desktop opens the address.
  if (!shows) args->put_Cancel(TRUE);
  if (outcome == NavigationOutcome::HandToDesktop && routes_.open_with_desktop) routes_.open_with_desktop(url);
  if (shows) program_load_pending_ = program;
  return S_OK;
}

HRESULT WebviewHost::on_new_window(ICoreWebView2NewWindowRequestedEventArgs* args) {
  std::string url = get_text(args, &ICoreWebView2NewWindowRequestedEventArgs::get_Uri);
  BOOL user = FALSE;
  args->get_IsUserInitiated(&user);
  NavigationRequest request{NavigationKind::NewWindow, url, user != FALSE, user != FALSE, false};
  // Never a new webview: handled here, with no window given back. The program's own origin is an
  // http address here, which no browser could show: it is never handed on.
  args->put_Handled(TRUE);
  // Frame origins count as ours as well, so a new window for one of them opens nothing. Another
  // address goes to the desktop only when decide_navigation says so.
  std::string origin = url_origin(url);
  bool ours = origin == routes_.page_origin ||
              std::find(routes_.frame_origins.begin(), routes_.frame_origins.end(), origin) != routes_.frame_origins.end();
  if (!ours && decide_navigation(request, routes_.page_origin, routes_.frame_origins) == NavigationOutcome::HandToDesktop &&
      routes_.open_with_desktop)
    routes_.open_with_desktop(url);
  return S_OK;
}

HRESULT WebviewHost::on_permission(ICoreWebView2PermissionRequestedEventArgs* args) {
  COREWEBVIEW2_PERMISSION_KIND kind = COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION;
  args->get_PermissionKind(&kind);
  std::string asker = get_text(args, &ICoreWebView2PermissionRequestedEventArgs::get_Uri);
  bool own = url_origin(asker) == routes_.page_origin;
  // WebView2 names the document that asks, so a frame of another origin cannot borrow the top
  // page's clipboard read: the program's own document is the reader.
  PermissionAsker who{own, own};
  bool granted = grant_permission(permission_kind(kind), who);
  // A state is set either way; the default would let WebView2 show the user its own prompt.
  return args->put_State(granted ? COREWEBVIEW2_PERMISSION_STATE_ALLOW : COREWEBVIEW2_PERMISSION_STATE_DENY);
}

HRESULT WebviewHost::on_download(ICoreWebView2DownloadStartingEventArgs* args) {
  // The suggestion lends its file name, and its folder only when the routes give no download
  // folder.
  std::filesystem::path suggested(wide(get_text(args, &ICoreWebView2DownloadStartingEventArgs::get_ResultFilePath)));
  // Asking uses the choice up, so it steers this download alone. It is asked for even if the
  // destination then turns out the same.
  std::optional<std::filesystem::path> chosen = routes_.take_save_choice ? routes_.take_save_choice() : std::nullopt;
  std::filesystem::path folder = routes_.download_folder ? routes_.download_folder() : suggested.parent_path();
  DownloadDestination destination = download_destination(
      chosen, folder, narrow(suggested.filename().c_str()), [](const std::filesystem::path& path) {
        // With an error_code, a path that cannot be looked up counts as absent instead of
        // throwing.
        std::error_code error;
        return std::filesystem::exists(path, error);
      });
  args->put_ResultFilePath(destination.path.wstring().c_str());
  // The page hears of its download through its own means; WebView2's download bubble stays shut.
  args->put_Handled(TRUE);
  return S_OK;
}

}  // namespace quillo::framework::win32
