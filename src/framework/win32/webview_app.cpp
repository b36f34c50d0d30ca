/*
 * Runs the Windows application from claim to teardown. After the single-instance check,
 * run_webview_app starts one WebView2 environment and pumps messages; the environment's callback
 * makes the configured windows, each window's webview arrives by a further callback, and the last
 * to arrive sets off the setup hook. Events go out through send_event and each window's listeners,
 * which turn them into scripts for the page, while page calls come in through the callbacks of
 * host_routes. The window list has a mutex, but hosts, listeners and the exit code belong to the
 * loop's thread, so other threads have to post their work there.
 */
#include "framework/win32/webview_app.h"

#include <map>
#include <mutex>
#include <optional>

#include "framework/bridge_script.h"
#include "framework/downloads.h"
#include "framework/main_thread.h"
#include "framework/page_events.h"
#include "framework/win32/environment_options.h"
#include "framework/win32/message_loop.h"
#include "framework/win32/single_instance_win32.h"
#include "framework/win32/win32_hotkeys.h"
#include "framework/win32/win32_text.h"
#include "framework/win32/win32_tray.h"
#include "framework/win32/win32_window.h"

namespace quillo::framework::win32 {

namespace {

// Broken UTF-8 is replaced instead of throwing, so one bad string in a payload cannot stop an
// event.
std::string dump(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

class WebviewApp;

// One window: the window backend's window, its webview once WebView2 made it, and the page's
// event listeners. Touched on the loop's thread only.
struct HostedWindow {
  std::shared_ptr<Window> window;
  // Null until the webview's callback comes, and for good when it fails, so uses have to check it.
  std::shared_ptr<WebviewHost> host;
  PageListeners listeners;
};

// Needs a shared_ptr owner before start() runs: self() throws without one, and the callbacks
// handed to WebView2 and to the windows lock a weak pointer to it.
class WebviewApp final : public App, public SaveChoiceMemory {
 public:
  WebviewApp(std::shared_ptr<MainThread> main, const AppBuilder& builder, const WebviewAppConfig& config)
      : main_(std::move(main)), builder_(builder), config_(config) {}

  std::shared_ptr<WebviewApp> self() { return std::static_pointer_cast<WebviewApp>(shared_from_this()); }

  std::shared_ptr<Window> get_window(std::string_view label) override {
    std::lock_guard lock(windows_mutex_);
    for (auto& hosted : windows_)
      if (hosted->window->label() == label) return hosted->window;
    return nullptr;
  }

  Result<std::shared_ptr<Window>> create_window(const WindowSpec& spec) override {
    // The result tells of the window alone: its webview comes later, and with no ready callback
    // its outcome is not passed on.
    return main_->call<std::shared_ptr<Window>>([self = self(), spec]() -> Result<std::shared_ptr<Window>> {
      return self->make_window(spec, nullptr);
    });
  }

  Status emit(std::string_view event, const Json& payload) override { return send_event({}, event, payload); }
  Status emit_to(std::string_view label, std::string_view event, const Json& payload) override {
    return send_event(std::string(label), event, payload);
  }

  void run_on_main_thread(std::function<void()> fn) override { main_->post(std::move(fn)); }

  // Loop's thread: a later start of the program.
  void second_start(StartRequest request) {
    if (const SecondInstanceHandler& handler = builder_.second_instance_handler())
      handler(*this, std::move(request.args), std::move(request.cwd));
  }

  void exit(int code) override {
    // PostQuitMessage speaks to the calling thread's queue, so this must run on the loop's thread.
    // The first code stays: exit(3) and then exit(0) end the program with 3.
    auto quit = [self = self(), code] {
      if (!self->exit_code_) self->exit_code_ = code;
      PostQuitMessage(0);
    };
    if (main_->is_current()) quit();
    else main_->post(quit);
  }

  std::string page_origin() const override { return std::string(kPageOrigin); }
  HotkeyService& hotkeys() override { return *hotkeys_; }
  TrayService& tray() override { return *tray_; }
  context::WindowIcon default_window_icon() const override { return config_.window_icon; }

  void remember_save_choice(const std::string& window_label, std::optional<std::filesystem::path> path) override {
    if (path) save_choices_[window_label] = std::move(*path);
    else save_choices_.erase(window_label);
  }

  // Starts the environment; the windows and the setup hook follow when it is ready.
  Status start() {
    // Services and routes are filled in before the environment is asked for, because the windows
    // made in its callback send page calls to routes_, and the setup hook may use the hotkeys and
    // the tray.
    builder_.apply_managed_state(state());
    hotkeys_ = config_.make_hotkeys(*this, main_);
    tray_ = config_.make_tray(*this, main_);
    routes_.access_check = builder_.access_check();
    routes_.commands = builder_.command_handler();
    routes_.operations = builder_.framework_operations();
    // The pointer is borrowed from the window's entry and holds only while that entry lives; it is
    // null when no window has the label.
    add_event_operations(routes_.operations, [](App& app, const std::string& label) -> PageListeners* {
      auto hosted = static_cast<WebviewApp&>(app).find(label);
      return hosted ? &hosted->listeners : nullptr;
    });
    auto done = make_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
        IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
        [weak = std::weak_ptr<WebviewApp>(self())](HRESULT result, ICoreWebView2Environment* environment) {
          auto self = weak.lock();
          if (!self) return S_OK;
          if (FAILED(result) || !environment) self->fail("WebView2 could not make its environment");
          else self->on_environment(ComPtr<ICoreWebView2Environment>(environment));
          return S_OK;
        });
    ComPtr<ICoreWebView2EnvironmentOptions> options = environment_options(custom_schemes(config_.frame_origins));
    // A refusal here goes straight back to run_webview_app and no loop runs; a failure told to
    // `done` goes through fail(), which ends the loop.
    if (FAILED(config_.create_environment(config_.profile, options.get(), done.get())))
      return err("WebView2 could not make its environment");
    return {};
  }

  int run_loop() {
    MSG message;
    // exit_code_ is looked at first, so an exit asked for before the loop does not wait for a
    // message. GetMessageW gives 0 on WM_QUIT and -1 on an error; both end the loop, with 0 when
    // no code was set.
    while (!exit_code_ && GetMessageW(&message, nullptr, 0, 0) > 0) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    return exit_code_.value_or(0);
  }

  std::optional<std::string> failure() const { return failure_; }

  void shut_down() {
    main_->stop();
    std::vector<std::shared_ptr<HostedWindow>> windows;
    {
      std::lock_guard lock(windows_mutex_);
      // Taken out under the lock but closed outside it: on_window_event takes the same mutex,
      // which is not recursive, so an event raised by the closing would deadlock.
      windows.swap(windows_);
    }
    for (auto& hosted : windows)
      if (hosted->host) hosted->host->close();
    hotkeys_.reset();
    tray_.reset();
    environment_ = nullptr;
    // The loop's end left its WM_QUIT on the thread, which a later loop must not read.
    MSG quit;
    while (PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
  }

 private:
  void fail(std::string why) {
    // Only the first reason is kept; run_webview_app returns it as the error, in place of the exit
    // code 1.
    if (!failure_) failure_ = std::move(why);
    exit(1);
  }

  void on_environment(ComPtr<ICoreWebView2Environment> environment) {
    environment_ = std::move(environment);
    // Set in full before the first window is made, because WebviewHost::create may call back at
    // once. With two windows the count goes 2, 1, 0 and the hook runs at 0; a failed webview does
    // not count down, so the hook does not run after one.
    pending_windows_ = config_.windows.size();
    if (pending_windows_ == 0) return run_setup_hook();
    for (const WindowSpec& spec : config_.windows) {
      auto made = make_window(spec, [self = self()](Status ready) {
        if (!ready) return self->fail("Failed to setup app: " + ready.error());
        if (--self->pending_windows_ == 0) self->run_setup_hook();
      });
      // An error result comes from a step before the webview was asked for, so the callback above
      // is not called as well.
      if (!made) return fail("Failed to setup app: " + made.error());
    }
  }

  void run_setup_hook() {
    if (const SetupHook& hook = builder_.setup_hook())
      if (Status set_up = hook(*this); !set_up) fail("Failed to setup app: " + set_up.error());
  }

  // The window at once; its webview when WebView2 made it (`ready` then, on the loop's thread).
  Result<std::shared_ptr<Window>> make_window(const WindowSpec& spec, std::function<void(Status)> ready) {
    if (get_window(spec.label)) return err("a window with the label `" + spec.label + "` already exists");
    if (!environment_) return err("the WebView2 environment is not ready");
    auto hosted = std::make_shared<HostedWindow>();
    // The window holds the event handler and the entry holds the window; a strong pointer here
    // would keep both alive forever.
    std::weak_ptr<HostedWindow> weak_hosted = hosted;
    auto made = config_.make_window(spec, main_, [weak = std::weak_ptr<WebviewApp>(self()), weak_hosted](Window& window, WindowEvent& event) {
      auto self = weak.lock();
      if (!self) return;
      self->on_window_event(weak_hosted.lock(), window, event);
    });
    if (!made) return std::move(made).take_error();
    hosted->window = *made;
    Result<NativeWindowHandle> handle = hosted->window->native_handle();
    if (!handle) return std::move(handle).take_error();
    {
      std::lock_guard lock(windows_mutex_);
      // Listed before the webview is asked for, so that the host's callbacks can find the window
      // by its label.
      windows_.push_back(hosted);
    }
    WebviewHost::create(environment_.get(), reinterpret_cast<HWND>(*handle), host_routes(spec.label), spec.transparent,
                        window_page_url(spec.url, kPageOrigin), [weak_hosted, ready](Result<std::shared_ptr<WebviewHost>> host) {
                          // A startup window closed before its webview came still counts as ready:
                          // the fresh host is closed, `ready` gets a good Status, and the setup
                          // hook is not held up.
                          auto hosted = weak_hosted.lock();
                          if (host && hosted) hosted->host = *host;
                          else if (host) (*host)->close();  // the window went meanwhile
                          if (ready) ready(host ? Status{} : Status(err(host.error())));
                        });
    return hosted->window;
  }

  // The callbacks hold the application weakly, because it owns the entries that own the hosts that
  // keep these callbacks.
  HostRoutes host_routes(const std::string& label) {
    HostRoutes routes;
    routes.label = label;
    routes.token = bridge_token();
    routes.page_origin = std::string(kPageOrigin);
    routes.frame_origins = config_.frame_origins;
    // The order counts: the channel script supplies the postMessage that the bridge script relies
    // on.
    routes.document_scripts = {webview2_channel_script(), bridge_script(label, routes.token)};
    if (!config_.service_addresses_script.empty()) routes.document_scripts.push_back(config_.service_addresses_script);
    routes.serve = config_.serve;
    std::weak_ptr<WebviewApp> weak = self();
    routes.route_call = [weak](PageCall call) {
      if (auto self = weak.lock()) route_page_call(self, std::move(call), self->routes_);
    };
    routes.open_with_desktop = config_.open_with_desktop;
    routes.take_save_choice = [weak, label]() -> std::optional<std::filesystem::path> {
      auto self = weak.lock();
      if (!self) return std::nullopt;
      // A choice serves one download: it is taken out here, so the next one finds none unless
      // another was remembered.
      auto found = self->save_choices_.find(label);
      if (found == self->save_choices_.end()) return std::nullopt;
      std::filesystem::path chosen = std::move(found->second);
      self->save_choices_.erase(found);
      return chosen;
    };
    routes.download_folder = [folder = config_.download_folder] { return folder; };
    // The old page's listeners are gone with its scripts, and a save choice made there must not
    // steer a download of the new document.
    routes.on_new_document = [weak, label] {
      auto self = weak.lock();
      if (!self) return;
      if (auto hosted = self->find(label)) hosted->listeners.clear();
      self->remember_save_choice(label, std::nullopt);
    };
    return routes;
  }

  void on_window_event(const std::shared_ptr<HostedWindow>& hosted, Window& window, WindowEvent& event) {
    for (const auto& handler : builder_.window_event_handlers()) handler(window, event);
    if (!hosted) return;
    if (event.kind() == WindowEventKind::Resized && hosted->host) hosted->host->fit();
    if (event.kind() == WindowEventKind::Destroyed) {
      // Closed before the lock is taken; `hosted` keeps the entry alive after it has left the
      // list.
      if (hosted->host) hosted->host->close();
      std::lock_guard lock(windows_mutex_);
      std::erase(windows_, hosted);
    }
  }

  std::shared_ptr<HostedWindow> find(std::string_view label) {
    std::lock_guard lock(windows_mutex_);
    for (auto& hosted : windows_)
      if (hosted->window->label() == label) return hosted;
    return nullptr;
  }

  Status send_event(std::optional<std::string> target, std::string_view event, const Json& payload) {
    // The payload becomes text once, on the caller's thread, because the closure may outlive the
    // reference. No target means every window; a target reaches just the window with that label.
    auto deliver = [self = self(), target = std::move(target), event = std::string(event), text = dump(payload)] {
      std::vector<std::shared_ptr<HostedWindow>> windows;
      {
        std::lock_guard lock(self->windows_mutex_);
        // Copying the list lets scripts run without the lock and keeps a window that closes
        // meanwhile alive for this round.
        windows = self->windows_;
      }
      bool superseded = self->config_.superseded_events.contains(event);
      for (auto& hosted : windows) {
        if (target && hosted->window->label() != *target) continue;
        if (superseded) deliver_superseding(hosted, event, text);
        else deliver_event(*hosted, event, text);
      }
    };
    if (main_->is_current()) deliver();
    else if (!main_->post(std::move(deliver))) return err(kApplicationEnded);
    return {};
  }

  static void deliver_event(HostedWindow& hosted, const std::string& event, const std::string& payload_json) {
    std::optional<std::string> script = hosted.listeners.delivery(event, payload_json);
    if (hosted.host && script) hosted.host->run_script(*script, nullptr);
  }

  static void deliver_superseding(const std::shared_ptr<HostedWindow>& hosted, const std::string& event, std::string payload_json) {
    // No script means nothing is to run now; a payload that has to wait stays with the listeners
    // until run_superseding asks for it.
    if (std::optional<std::string> script = hosted->listeners.superseding_delivery(event, std::move(payload_json)))
      run_superseding(hosted, event, *script);
  }

  // The page runs one delivery of a superseded event at a time; the newest payload that came
  // meanwhile follows when it has.
  static void run_superseding(const std::shared_ptr<HostedWindow>& hosted, const std::string& event, const std::string& script) {
    if (!hosted->host) return;
    std::weak_ptr<HostedWindow> weak = hosted;
    // If levels 2 and 3 come while 1 is running, the end of 1 brings 3, and 2 is never run.
    // run_script calls back even when the script could not start, so the chain goes on.
    hosted->host->run_script(script, [weak, event] {
      auto hosted = weak.lock();
      if (!hosted) return;
      if (std::optional<std::string> next = hosted->listeners.superseding_delivered(event)) run_superseding(hosted, event, *next);
    });
  }

  std::shared_ptr<MainThread> main_;
  // Borrowed, like config_: the caller of run_webview_app has to keep both alive for the whole
  // call.
  const AppBuilder& builder_;
  const WebviewAppConfig& config_;
  BridgeRoutes routes_;
  ComPtr<ICoreWebView2Environment> environment_;
  // Empty before start() and after shut_down(), so hotkeys() and tray() may be called only in
  // between.
  std::unique_ptr<HotkeyService> hotkeys_;
  std::unique_ptr<TrayService> tray_;
  // Guards the list itself, not what its entries hold.
  std::mutex windows_mutex_;
  std::vector<std::shared_ptr<HostedWindow>> windows_;
  std::size_t pending_windows_ = 0;
  std::optional<int> exit_code_;
  std::optional<std::string> failure_;
  std::map<std::string, std::filesystem::path> save_choices_;  // by window label; loop's thread only
};

}  // namespace

WindowFactory win32_window_factory(HICON icon) {
  return [icon](const WindowSpec& spec, std::shared_ptr<MainThread> main, WindowEventHandler events) -> Result<std::shared_ptr<Window>> {
    WindowHooks hooks;
    hooks.on_event = std::move(events);
    // The icon handle is only copied here, so its owner must keep it valid while windows use it.
    auto made = Win32Window::create(spec, std::move(main), std::move(hooks), icon);
    if (!made) return std::move(made).take_error();
    return std::shared_ptr<Window>(*made);
  };
}

HotkeysFactory win32_hotkeys_factory(bool installed) {
  return [installed](App& app, std::shared_ptr<MainThread> main) -> std::unique_ptr<HotkeyService> {
    auto hotkeys = std::make_unique<Win32Hotkeys>(std::move(main), installed);
    // The app owns this service, so the way back is weak. weak_from_this is empty until a
    // shared_ptr owns the app, so the factory has to run in start(), not in the constructor.
    hotkeys->attach(app.weak_from_this());
    return hotkeys;
  };
}

TrayFactory win32_tray_factory() {
  return [](App& app, std::shared_ptr<MainThread> main) -> std::unique_ptr<TrayService> {
    auto tray = std::make_unique<Win32Tray>(std::move(main));
    tray->attach(app.weak_from_this());
    return tray;
  };
}

Result<int> run_webview_app(const AppBuilder& builder, const WebviewAppConfig& config) {
  // Declared first and so destroyed last: the claim is held until the application is torn down,
  // and no next start becomes the first before that.
  std::unique_ptr<InstanceGuard> instance;
  if (builder.has_service(Service::SingleInstance)) {
    auto claimed = claim_single_instance(config.identifier, this_process_start());
    if (!claimed) return std::move(claimed).take_error();
    if (!*claimed) return 0;  // handed over to the running instance
    instance = std::move(*claimed);
  }
  auto main = adopt_win32_main_thread();
  auto app = std::make_shared<WebviewApp>(main, builder, config);
  if (instance) {
    Status listening = instance->listen([weak = std::weak_ptr<WebviewApp>(app)](StartRequest request) {
      if (auto app = weak.lock()) app->second_start(std::move(request));
    });
    if (!listening) return std::move(listening).take_error();
  }
  Status started = app->start();
  int code = started ? app->run_loop() : 1;
  // Joins a failed start with a failure inside the loop. shut_down follows both, since a failed
  // start may already have made the hotkeys and the tray.
  std::optional<std::string> failure = started ? app->failure() : std::optional<std::string>(started.error());
  app->shut_down();
  if (failure) return err(*failure);
  return code;
}

}  // namespace quillo::framework::win32
