/*
 * Plays the browser's side of WebView2 in memory. An environment makes controllers, each holding a
 * webview that records the scripts, filters and messages the host gives it. A test then acts as
 * the page or the user: its call builds an arguments object, raises the event to the registered
 * handlers and reads their decision back from that object. Everything runs synchronously inside
 * the call, except script completions, which a test can hold back. The functions at the end build
 * page messages and pick tokens and answers out of what was recorded.
 */
#include "platform_win32/fake_webview2.h"

#include <algorithm>

#include "framework/win32/win32_text.h"

namespace quillo::framework::win32::testing {

namespace {

std::string read_stream(IStream* stream) {
  std::string bytes;
  if (!stream) return bytes;
  // The writer may have left the position at the end of the stream, and reading from there would
  // give an empty body.
  LARGE_INTEGER start{};
  stream->Seek(start, STREAM_SEEK_SET, nullptr);
  // Reading goes on until a call fails or brings no bytes, since a short read can also report
  // success. A body of 5000 bytes arrives as 4096, then 904, then nothing.
  char chunk[4096];
  ULONG read = 0;
  while (SUCCEEDED(stream->Read(chunk, sizeof chunk, &read)) && read > 0) bytes.append(chunk, read);
  return bytes;
}

class FakeResponse final : public Fake<StubICoreWebView2WebResourceResponse> {
 public:
  FakeResponse() : Fake({IID_ICoreWebView2WebResourceResponse}) {}
  ServedResponse served;
};

class FakeRequest final : public Fake<StubICoreWebView2WebResourceRequest> {
 public:
  explicit FakeRequest(std::string url) : Fake({IID_ICoreWebView2WebResourceRequest}), url_(std::move(url)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override {
    *out = co_text(url_);
    return S_OK;
  }

 private:
  std::string url_;
};

class FakeResourceArgs final : public Fake<StubICoreWebView2WebResourceRequestedEventArgs> {
 public:
  explicit FakeResourceArgs(std::string url)
      : Fake({IID_ICoreWebView2WebResourceRequestedEventArgs}), request_(ComPtr<FakeRequest>::adopt(new FakeRequest(std::move(url)))) {}
  HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** out) override {
    // The caller receives a reference of its own to release, while `request_` keeps the one that
    // holds the request alive for further calls.
    request_->AddRef();
    *out = request_.get();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) override {
    // The cast holds only for responses made by FakeEnvironment::CreateWebResourceResponse. The
    // content is copied, so the handler may release the response afterwards, and a second call
    // replaces the first answer.
    served = static_cast<FakeResponse*>(response)->served;
    served.answered = true;
    return S_OK;
  }
  ServedResponse served;

 private:
  ComPtr<FakeRequest> request_;
};

class FakeMessageArgs final : public Fake<StubICoreWebView2WebMessageReceivedEventArgs> {
 public:
  FakeMessageArgs(std::string json, std::string source)
      : Fake({IID_ICoreWebView2WebMessageReceivedEventArgs}), json_(std::move(json)), source_(std::move(source)) {}
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* out) override {
    *out = co_text(source_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* out) override {
    *out = co_text(json_);
    return S_OK;
  }

 private:
  std::string json_, source_;
};

// The arguments of a request for an address, made by the user or by a script.
template <class Stub>
class AddressRequestArgs : public Fake<Stub> {
 public:
  AddressRequestArgs(const IID& iid, std::string url, bool user) : Fake<Stub>({iid}), url_(std::move(url)), user_(user) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override {
    *out = co_text(url_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* out) override {
    *out = user_;
    return S_OK;
  }

 private:
  std::string url_;
  bool user_;
};

class FakeNavigationArgs final : public AddressRequestArgs<StubICoreWebView2NavigationStartingEventArgs> {
 public:
  FakeNavigationArgs(std::string url, bool user)
      : AddressRequestArgs(IID_ICoreWebView2NavigationStartingEventArgs, std::move(url), user) {}
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override {
    cancelled = cancel != FALSE;
    return S_OK;
  }
  bool cancelled = false;
};

class FakeNewWindowArgs final : public AddressRequestArgs<StubICoreWebView2NewWindowRequestedEventArgs> {
 public:
  FakeNewWindowArgs(std::string url, bool user)
      : AddressRequestArgs(IID_ICoreWebView2NewWindowRequestedEventArgs, std::move(url), user) {}
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override {
    // The parameter hides the member of the same name, hence `this->`. Comparing with FALSE turns
    // any nonzero BOOL into true.
    this->handled = handled != FALSE;
    return S_OK;
  }
  bool handled = false;
};

class FakePermissionArgs final : public Fake<StubICoreWebView2PermissionRequestedEventArgs> {
 public:
  FakePermissionArgs(COREWEBVIEW2_PERMISSION_KIND kind, std::string url)
      : Fake({IID_ICoreWebView2PermissionRequestedEventArgs}), kind_(kind), url_(std::move(url)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override {
    *out = co_text(url_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_PermissionKind(COREWEBVIEW2_PERMISSION_KIND* out) override {
    *out = kind_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_State(COREWEBVIEW2_PERMISSION_STATE state) override {
    this->state = state;
    return S_OK;
  }
  // Stays at the default when no handler decides, so a test can tell that from an explicit allow
  // or deny.
  COREWEBVIEW2_PERMISSION_STATE state = COREWEBVIEW2_PERMISSION_STATE_DEFAULT;

 private:
  COREWEBVIEW2_PERMISSION_KIND kind_;
  std::string url_;
};

class FakeDownloadArgs final : public Fake<StubICoreWebView2DownloadStartingEventArgs> {
 public:
  explicit FakeDownloadArgs(std::filesystem::path path) : Fake({IID_ICoreWebView2DownloadStartingEventArgs}), path(std::move(path)) {}
  HRESULT STDMETHODCALLTYPE get_ResultFilePath(LPWSTR* out) override {
    *out = co_text(narrow(path.c_str()));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_ResultFilePath(LPCWSTR value) override {
    // Replaces the default path given at construction; start_download returns whichever path
    // stands once the handlers are done.
    path = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override {
    this->handled = handled != FALSE;
    return S_OK;
  }
  std::filesystem::path path;
  bool handled = false;
};

class FakeSettings final : public Fake<StubICoreWebView2Settings> {
 public:
  FakeSettings() : Fake({IID_ICoreWebView2Settings}) {}
  HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL) override { return S_OK; }
};

class FakeContentLoadingArgs final : public Fake<StubICoreWebView2ContentLoadingEventArgs> {
 public:
  FakeContentLoadingArgs() : Fake({IID_ICoreWebView2ContentLoadingEventArgs}) {}
};

// Each handler of an event, on a copy: a handler may remove itself.
template <class Map, class Args>
void raise(FakeWebview* webview, const Map& handlers, Args* args) {
  // The handlers share one arguments object, so a later one can overwrite an earlier one's
  // decision. A handler added during the loop first hears the next event.
  Map copy = handlers;
  for (auto& [token, handler] : copy) handler->Invoke(webview, args);
}

}  // namespace

FakeController::FakeController(HWND parent, ComPtr<FakeWebview> webview)
    : Fake({IID_ICoreWebView2Controller, IID_ICoreWebView2Controller2}), parent(parent), webview(std::move(webview)) {}

HRESULT FakeController::get_CoreWebView2(ICoreWebView2** out) {
  webview->AddRef();
  *out = webview.get();
  return S_OK;
}

HRESULT FakeEnvironment::CreateCoreWebView2Controller(HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* done) {
  // The refusal travels through the completion handler with a null controller, while the call
  // itself still returns S_OK. No controller is recorded in that case.
  if (FAILED(refuse_controllers)) {
    done->Invoke(refuse_controllers, nullptr);
    return S_OK;
  }
  auto webview = ComPtr<FakeWebview>::adopt(new FakeWebview());
  // The webview needs its environment to look up the registered schemes when it is asked for an
  // address.
  webview->environment = ComPtr<FakeEnvironment>(this);
  auto controller = ComPtr<FakeController>::adopt(new FakeController(parent, webview));
  // Stored before the completion runs, so a handler that calls webview_in for this parent already
  // finds the new webview. The completion itself runs before this method returns.
  controllers.push_back(controller);
  done->Invoke(S_OK, controller.get());
  return S_OK;
}

HRESULT FakeEnvironment::CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                                                   ICoreWebView2WebResourceResponse** out) {
  auto* response = new FakeResponse();
  response->served.status = status;
  response->served.reason = narrow(reason);
  response->served.headers = narrow(headers);
  // The body is read out at creation, so what happens to the stream later does not change the
  // response.
  response->served.body = read_stream(content);
  *out = response;
  return S_OK;
}

void FakeEnvironment::made_with(ICoreWebView2EnvironmentOptions* options) {
  // Cleared first, so a second call replaces the earlier values and null options leave both empty.
  schemes.clear();
  target_version.clear();
  if (!options) return;
  LPWSTR target = nullptr;
  if (SUCCEEDED(options->get_TargetCompatibleBrowserVersion(&target))) target_version = take_co_text(target);
  // Custom schemes are reached through the fourth options interface. Options that lack it keep the
  // target version read above and register no scheme.
  auto fourth = ComPtr<ICoreWebView2EnvironmentOptions>(options).query<ICoreWebView2EnvironmentOptions4>(
      IID_ICoreWebView2EnvironmentOptions4);
  UINT32 count = 0;
  ICoreWebView2CustomSchemeRegistration** registrations = nullptr;
  if (!fourth || FAILED(fourth->GetCustomSchemeRegistrations(&count, &registrations))) return;
  for (UINT32 i = 0; i < count; ++i) {
    // Each element of the array comes with a reference that the caller has to release, which the
    // adopting pointer takes over. The array that holds the elements is separate memory and is
    // freed after the loop.
    auto registration = ComPtr<ICoreWebView2CustomSchemeRegistration>::adopt(registrations[i]);
    RegisteredScheme scheme;
    LPWSTR name = nullptr;
    if (SUCCEEDED(registration->get_SchemeName(&name))) scheme.name = take_co_text(name);
    BOOL flag = FALSE;
    if (SUCCEEDED(registration->get_TreatAsSecure(&flag))) scheme.secure = flag != FALSE;
    if (SUCCEEDED(registration->get_HasAuthorityComponent(&flag))) scheme.authority = flag != FALSE;
    UINT32 origin_count = 0;
    LPWSTR* origins = nullptr;
    if (SUCCEEDED(registration->GetAllowedOrigins(&origin_count, &origins))) {
      for (UINT32 j = 0; j < origin_count; ++j) scheme.allowed_origins.push_back(take_co_text(origins[j]));
      // Frees only the array of pointers; the strings were handed to take_co_text one by one.
      CoTaskMemFree(origins);
    }
    schemes.push_back(std::move(scheme));
  }
  CoTaskMemFree(registrations);
}

FakeWebview* FakeEnvironment::webview_in(HWND parent) const {
  // Closed controllers are skipped, so a parent whose webview was closed and made again yields the
  // new one. With several open in one parent the oldest wins, and with none the result is null.
  // The pointer is borrowed from the controller.
  for (const auto& controller : controllers)
    if (controller->parent == parent && !controller->closed) return controller->webview.get();
  return nullptr;
}

FakeWebview::FakeWebview()
    : Fake({IID_ICoreWebView2, IID_ICoreWebView2_2, IID_ICoreWebView2_3, IID_ICoreWebView2_4, IID_ICoreWebView2_5,
            IID_ICoreWebView2_6, IID_ICoreWebView2_7, IID_ICoreWebView2_8, IID_ICoreWebView2_9, IID_ICoreWebView2_10,
            IID_ICoreWebView2_11, IID_ICoreWebView2_12, IID_ICoreWebView2_13, IID_ICoreWebView2_14, IID_ICoreWebView2_15,
            IID_ICoreWebView2_16, IID_ICoreWebView2_17, IID_ICoreWebView2_18, IID_ICoreWebView2_19, IID_ICoreWebView2_20,
            IID_ICoreWebView2_21, IID_ICoreWebView2_22}) {}

HRESULT FakeWebview::AddScriptToExecuteOnDocumentCreated(LPCWSTR script,
                                                         ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* done) {
  // The script is kept as text and not run; token_of searches this list later. Each script is
  // reported under the same fixed id, so the id cannot tell two of them apart.
  document_scripts.push_back(narrow(script));
  if (done) done->Invoke(S_OK, L"script");
  return S_OK;
}

HRESULT FakeWebview::AddWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT) {
  // A filter added without source kinds does not cover frames: it matches `request` but not
  // `frame_request`.
  filters.push_back({narrow(uri), false});
  return S_OK;
}

HRESULT FakeWebview::AddWebResourceRequestedFilterWithRequestSourceKinds(
    LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT, COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS kinds) {
  // Only the DOCUMENT bit is kept. A mask of all kinds contains it and makes the filter cover
  // frames, while a mask of worker kinds alone does not.
  filters.push_back({narrow(uri), (kinds & COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_DOCUMENT) != 0});
  return S_OK;
}

HRESULT FakeWebview::Navigate(LPCWSTR uri) {
  // Takes the same path as a navigation by the page, marked as not started by the user. A
  // handler's cancellation is not reported here, since the result is S_OK either way.
  navigate(narrow(uri), false);
  return S_OK;
}

HRESULT FakeWebview::get_Source(LPWSTR* out) {
  *out = co_text(source);
  return S_OK;
}

HRESULT FakeWebview::ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* done) {
  scripts_run.push_back(narrow(script));
  // A held completion waits for finish_scripts; otherwise it runs before this method returns. The
  // script is not executed, so its result is the JSON text null in both cases.
  if (hold_scripts) held.emplace_back(done);
  else if (done) done->Invoke(S_OK, L"null");
  return S_OK;
}

HRESULT FakeWebview::PostWebMessageAsJson(LPCWSTR json) {
  posted.push_back(narrow(json));
  return S_OK;
}

HRESULT FakeWebview::get_Settings(ICoreWebView2Settings** out) {
  *out = new FakeSettings();
  return S_OK;
}

ServedResponse FakeWebview::request(const std::string& url) { return requested(url, false); }

ServedResponse FakeWebview::frame_request(const std::string& url) { return requested(url, true); }

ServedResponse FakeWebview::requested(const std::string& url, bool from_frame) {
  auto args = ComPtr<FakeResourceArgs>::adopt(new FakeResourceArgs(url));
  std::string scheme = url.substr(0, url.find(':'));
  bool known = scheme == "http" || scheme == "https" || scheme == "file" ||
               std::any_of(environment->schemes.begin(), environment->schemes.end(),
                           [&](const RegisteredScheme& registered) { return registered.name == scheme; });
  // WebView2 asks only about the addresses a filter names.
  bool filtered = false;
  for (const ResourceFilter& filter : filters)
    filtered = filtered || ((filter.frames || !from_frame) && filter.uri.ends_with("*") &&
                            url.starts_with(filter.uri.substr(0, filter.uri.size() - 1)));
  if (known && filtered) raise(this, WebResourceRequested_handlers, args.get());
  // Copied right after the handlers return, so an answer has to be given within the event to be
  // seen here.
  return args->served;
}

void FakeWebview::page_posts(const std::string& message_json, const std::string& source_url) {
  // The sender's address is passed in and not taken from `source`, so a test can post as a
  // document other than the one navigated to.
  auto args = ComPtr<FakeMessageArgs>::adopt(new FakeMessageArgs(message_json, source_url));
  raise(this, WebMessageReceived_handlers, args.get());
}

NavigationAnswer FakeWebview::navigate(const std::string& url, bool user_initiated) {
  auto args = ComPtr<FakeNavigationArgs>::adopt(new FakeNavigationArgs(url, user_initiated));
  raise(this, NavigationStarting_handlers, args.get());
  // A cancelled navigation ends here: `source` keeps the old address, no content loads and nothing
  // is requested.
  if (args->cancelled) return {true};
  // Set before ContentLoading is raised, so a handler that asks for the source already gets the
  // new address. The request for the document follows last, and its response is dropped.
  source = url;
  auto loading = ComPtr<FakeContentLoadingArgs>::adopt(new FakeContentLoadingArgs());
  raise(this, ContentLoading_handlers, loading.get());
  request(url);
  return {false};
}

NavigationAnswer FakeWebview::navigate_by_page(const std::string& url, bool user_initiated) {
  return navigate(url, user_initiated);
}

FakeWebview::NewWindowAnswer FakeWebview::open_window(const std::string& url, bool user_initiated) {
  auto args = ComPtr<FakeNewWindowArgs>::adopt(new FakeNewWindowArgs(url, user_initiated));
  raise(this, NewWindowRequested_handlers, args.get());
  return {args->handled};
}

COREWEBVIEW2_PERMISSION_STATE FakeWebview::ask_permission(COREWEBVIEW2_PERMISSION_KIND kind, const std::string& asker_url) {
  auto args = ComPtr<FakePermissionArgs>::adopt(new FakePermissionArgs(kind, asker_url));
  raise(this, PermissionRequested_handlers, args.get());
  return args->state;
}

FakeWebview::DownloadAnswer FakeWebview::start_download(const std::filesystem::path& default_path) {
  auto args = ComPtr<FakeDownloadArgs>::adopt(new FakeDownloadArgs(default_path));
  raise(this, DownloadStarting_handlers, args.get());
  return {args->path, args->handled};
}

void FakeWebview::finish_scripts() {
  // The list is taken over before the first completion runs, because a completion may run another
  // script and append to `held` during the loop. Such a new entry waits for the next call.
  auto completions = std::move(held);
  held.clear();
  for (auto& done : completions)
    if (done) done->Invoke(S_OK, L"null");
}

std::string token_of(const FakeWebview& webview) {
  // The bridge script carries its window's token as its first JSON text after "const token = ".
  for (const std::string& script : webview.document_scripts) {
    std::size_t at = script.find("const token = \"");
    if (at == std::string::npos) continue;
    // Moves past the 15 characters of the marker, opening quote included. For a script starting
    // with const token = "abc", `at` becomes 15, the closing quote is at 18 and the 3 characters
    // between are returned. Escapes are not decoded, so the token must contain no quote. Without a
    // marker in any script the result is empty.
    at += std::string_view("const token = \"").size();
    return script.substr(at, script.find('"', at) - at);
  }
  return {};
}

std::string page_message(std::int64_t reply, const OrderedJson& message) {
  // The message is serialised twice, since the envelope carries it as a string. Reply 7 with the
  // message {"a":1} becomes {"reply":7,"message":"{\"a\":1}"}.
  return OrderedJson{{"reply", reply}, {"message", message.dump()}}.dump();
}

OrderedJson answer_to(const FakeWebview& webview, std::int64_t reply) {
  for (const std::string& posted : webview.posted) {
    OrderedJson message = OrderedJson::parse(posted);
    // The answer is itself JSON inside a string, so it is parsed a second time. Posted objects
    // without a reply number do not match, the first match wins, and a null value is returned when
    // there is none.
    if (message["reply"] == reply) return OrderedJson::parse(message["answer"].get<std::string>());
  }
  return OrderedJson();
}

}  // namespace quillo::framework::win32::testing
