// The WebView2 backend against the fake runtime: the real message loop, windows and bridge
// routing, with the fake standing in for the runtime no machine here has.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "framework/builder.h"
#include "framework/downloads.h"
#include "framework/testing/testing_hotkeys.h"
#include "framework/testing/testing_tray.h"
#include "framework/win32/webview_app.h"
#include "framework/webview_backend_cases.h"
#include "framework/win32/win32_text.h"
#include "platform_win32/fake_webview2.h"

namespace quillo::framework::win32 {
namespace {

using testing::FakeEnvironment;
using testing::FakeWebview;
using testing::answer_to;
using testing::page_message;
using testing::token_of;
namespace cases = backend_cases;

// A plain top-level window for the webview to live in: the window backend's part of a real
// window is tested on its own; here only its handle and its Resized and Destroyed events count.
class PlainWindow final : public Window {
 public:
  // No WS_VISIBLE is given, so the window stays hidden, and the system class STATIC needs no
  // registration. label_ is filled before the handle is made because its text becomes the title.
  PlainWindow(std::string label, WindowEventHandler events) : label_(std::move(label)), events_(std::move(events)) {
    hwnd_ = CreateWindowExW(0, L"STATIC", wide(label_).c_str(), WS_OVERLAPPEDWINDOW, 0, 0, 400, 300, nullptr, nullptr,
                            GetModuleHandleW(nullptr), nullptr);
  }
  // close() leaves hwnd_ null, so a closed window is not destroyed twice. Win32 lets only the
  // creating thread destroy a window, so the last reference must be dropped there.
  ~PlainWindow() override {
    if (hwnd_) DestroyWindow(hwnd_);
  }
  std::string label() const override { return label_; }
  // CloseRequested goes out first, and a handler that prevents it keeps the window while the call
  // still succeeds. Otherwise the handle is cleared and destroyed before Destroyed is sent, so a
  // handler of that event finds no native handle.
  Status close() override {
    WindowEvent requested(WindowEventKind::CloseRequested);
    events_(*this, requested);
    if (requested.close_prevented()) return {};
    DestroyWindow(std::exchange(hwnd_, nullptr));
    WindowEvent destroyed(WindowEventKind::Destroyed);
    events_(*this, destroyed);
    return {};
  }
  // The size is that of the whole window with its frame, so the client area comes out smaller.
  // Resized is raised by hand, after SetWindowPos, so that a handler measuring the window sees the
  // new size.
  Status set_size(PhysicalSize size) override {
    SetWindowPos(hwnd_, nullptr, 0, 0, static_cast<int>(size.width), static_cast<int>(size.height), SWP_NOMOVE | SWP_NOZORDER);
    WindowEvent resized(WindowEventKind::Resized);
    events_(*this, resized);
    return {};
  }
  Result<NativeWindowHandle> native_handle() override { return reinterpret_cast<NativeWindowHandle>(hwnd_); }
// Answering with an error makes a backend call to one of these visible instead of passing as a
// quiet success. The signature is one macro argument, so it may hold a comma only inside
// parentheses.
#define QUILLO_UNUSED_HERE(signature) \
  signature override { return err("not part of this test's window"); }
  QUILLO_UNUSED_HERE(Status show())
  QUILLO_UNUSED_HERE(Status hide())
  QUILLO_UNUSED_HERE(Status minimize())
  QUILLO_UNUSED_HERE(Status unminimize())
  QUILLO_UNUSED_HERE(Status maximize())
  QUILLO_UNUSED_HERE(Status unmaximize())
  QUILLO_UNUSED_HERE(Status toggle_maximize())
  QUILLO_UNUSED_HERE(Status set_focus())
  QUILLO_UNUSED_HERE(Status set_always_on_top(bool))
  QUILLO_UNUSED_HERE(Status set_skip_taskbar(bool))
  QUILLO_UNUSED_HERE(Status set_position(PhysicalPosition))
  QUILLO_UNUSED_HERE(Status start_dragging())
  QUILLO_UNUSED_HERE(Status set_focusable(bool))
  QUILLO_UNUSED_HERE(Status set_input_shape(const std::vector<InputShapeRect>&))
  QUILLO_UNUSED_HERE(Result<bool> is_visible())
  QUILLO_UNUSED_HERE(Result<bool> is_minimized())
  QUILLO_UNUSED_HERE(Result<bool> is_maximized())
  QUILLO_UNUSED_HERE(Result<bool> is_focused())
  QUILLO_UNUSED_HERE(Result<PhysicalSize> inner_size())
  QUILLO_UNUSED_HERE(Result<PhysicalPosition> outer_position())
  QUILLO_UNUSED_HERE(Result<double> scale_factor())
  QUILLO_UNUSED_HERE(Result<std::optional<Monitor>> current_monitor())
  QUILLO_UNUSED_HERE(Result<std::optional<Monitor>> primary_monitor())
#undef QUILLO_UNUSED_HERE
  HWND hwnd() const { return hwnd_; }

 private:
  std::string label_;
  WindowEventHandler events_;
  HWND hwnd_ = nullptr;
};

WindowSpec spec(std::string label, std::string url, bool transparent = false) {
  WindowSpec window;
  window.label = std::move(label);
  window.url = std::move(url);
  window.transparent = transparent;
  return window;
}

// One run of the backend over the fake: the three windows of the program, a command `echo`
// answering its arguments, and `scenario` as the setup hook.
struct BackendRun {
  ComPtr<FakeEnvironment> environment = ComPtr<FakeEnvironment>::adopt(new FakeEnvironment());
  // The folder the backend passed to create_environment, kept to be compared with config.profile
  // after the run.
  std::filesystem::path profile_given;
  std::vector<std::string> opened;  // handed to the desktop
  // Shared with the application, so a PlainWindow outlives its closing and its label can still be
  // looked up here, though its handle is null by then.
  std::map<std::string, std::shared_ptr<PlainWindow>> windows;
  AppBuilder builder;
  WebviewAppConfig config;

  // The hooks set here capture this, so a run must stay where it was constructed: a copied or
  // moved one would still write to the old object. Tests may change config and environment between
  // construction and run().
  BackendRun() {
    // The order matters: tests index the environment's controllers by it, with 0 for main, 1 for
    // overlay and 2 for notes.
    config.windows = {spec("main", "index.html"), spec("overlay", "overlay.html", true), spec("notes", "notes.html")};
    config.profile = L"C:\\profile\\EBWebView";
    config.serve = [](std::string_view url) -> Result<context::ServedAsset> {
      // The same files on every origin served.
      std::optional<cases::CaseAsset> asset = cases::case_asset(url.substr(url.find('/', url.find("://") + 3)));
      if (!asset) return err(cases::kBrokenText);
      return context::ServedAsset{Bytes(asset->body.begin(), asset->body.end()), asset->content_type, asset->policy,
                                  asset->status};
    };
    config.open_with_desktop = [this](const std::string& url) { opened.push_back(url); };
    config.download_folder = std::filesystem::temp_directory_path() / "quillo-webview-downloads";
    config.superseded_events = {"level"};
    // The completion handler is invoked before this returns, while the real runtime calls it later
    // from the message loop. The options are recorded first, so their schemes and version are
    // there for the tests to read.
    config.create_environment = [this](const std::filesystem::path& folder, ICoreWebView2EnvironmentOptions* options,
                                       ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) {
      profile_given = folder;
      environment->made_with(options);
      return done->Invoke(S_OK, environment.get());
    };
    // The same object goes into the map and to the application, which lets a test act on the very
    // window the backend listens to. A second window with the same label would replace the first
    // in the map.
    config.make_window = [this](const WindowSpec& window, std::shared_ptr<MainThread>,
                               WindowEventHandler events) -> Result<std::shared_ptr<Window>> {
      auto made = std::make_shared<PlainWindow>(window.label, std::move(events));
      windows[window.label] = made;
      return std::shared_ptr<Window>(made);
    };
    config.make_hotkeys = [](App& app, std::shared_ptr<MainThread>) {
      return std::make_unique<framework::testing::TestingHotkeys>(app);
    };
    config.make_tray = [](App& app, std::shared_ptr<MainThread>) {
      return std::make_unique<framework::testing::TestingTray>(app);
    };
    // Returning false leaves an unknown command unanswered here. For echo, a byte body comes back
    // as a string, while JSON arguments {"a":1} from main come back as
    // {"args":{"a":1},"window":"main"}, which also shows which window the call was attributed to.
    builder.invoke_handler([](CommandInvocation& call) {
      if (call.name == "fails") call.responder->reject(Json("it failed"));
      else if (call.name != "echo") return false;
      else if (auto* bytes = std::get_if<Bytes>(&call.body)) call.responder->resolve(Json(std::string(bytes->begin(), bytes->end())));
      else call.responder->resolve(Json{{"args", std::get<Json>(call.body)}, {"window", call.window_label}});
      return true;
    });
    // One operation is refused so that the shared call cases can meet a refusal; every other one
    // passes.
    builder.access_check([](const FrameworkCall& call) -> Status {
      if (call.operation == cases::kRefusedOperation) return err(cases::kRefusal);
      return {};
    });
  }

  // The webview is found through the window's handle, so this works only while the window is open.
  // An unknown label or a window without a webview throws, which spares the callers a null check.
  FakeWebview& webview(const std::string& label) {
    FakeWebview* found = environment->webview_in(windows.at(label)->hwnd());
    if (!found) throw std::runtime_error("no webview in " + label);
    return *found;
  }

  // Runs the application with the scenario as its setup hook; gives the exit code.
  Result<int> run(std::function<void(App&)> scenario) {
    // The scenario runs inside the setup hook. A failed ASSERT in it returns from the scenario
    // alone, so exit(0) is still reached and the message loop ends instead of hanging the test.
    builder.setup([scenario](App& app) {
      scenario(app);
      app.exit(0);
      return Status{};
    });
    return run_webview_app(builder, config);
  }
};

TEST(WebviewBackend, OneEnvironmentOnTheProfileAndAWebviewPerWindowWithTheBridgeAndThePages) {
  BackendRun run;
  std::map<std::string, std::string> sources;
  ASSERT_TRUE(run.run([&](App&) {
    for (const char* label : {"main", "overlay", "notes"}) sources[label] = run.webview(label).source;
  }));
  EXPECT_EQ(run.profile_given, std::filesystem::path(L"C:\\profile\\EBWebView"));
  EXPECT_TRUE(run.environment->schemes.empty());  // the own origin is http: no scheme of its own
  ASSERT_EQ(run.environment->controllers.size(), 3u);
  EXPECT_EQ(sources["main"], "http://quillo.localhost/index.html");
  EXPECT_EQ(sources["overlay"], "http://quillo.localhost/overlay.html");
  EXPECT_EQ(sources["notes"], "http://quillo.localhost/notes.html");
  // Only the overlay is transparent.
  EXPECT_FALSE(run.environment->controllers[0]->background);
  // The background is optional and must be present before it is read, so this is an ASSERT. Alpha
  // 0 is what lets the desktop show through the overlay.
  ASSERT_TRUE(run.environment->controllers[1]->background);
  EXPECT_EQ(run.environment->controllers[1]->background->A, 0);
}

// The scripts are compared by position, since the channel has to stand before the bridge. The
// tokens must differ between windows, as a message is accepted or refused by its token.
TEST(WebviewBackend, EveryTopDocumentGetsTheChannelThenTheBridgeOfItsWindow) {
  BackendRun run;
  std::vector<std::string> scripts;
  std::string main_token, notes_token;
  ASSERT_TRUE(run.run([&](App&) {
    scripts = run.webview("notes").document_scripts;
    main_token = token_of(run.webview("main"));
    notes_token = token_of(run.webview("notes"));
  }));
  ASSERT_EQ(scripts.size(), 2u);
  EXPECT_NE(scripts[0].find("window.chrome.webview"), std::string::npos);
  EXPECT_NE(scripts[0].find("window !== window.top"), std::string::npos);  // frames get no channel
  EXPECT_NE(scripts[1].find("const windowLabel = \"notes\""), std::string::npos);
  EXPECT_EQ(main_token.size(), 32u);
  EXPECT_NE(main_token, notes_token);
}

constexpr const char* kFrameOrigin = "quillo://analytics.localhost";

TEST(WebviewBackend, TheSharedAssetCasesAreServedUnderTheOwnOriginAndToAFrameOfTheFrameOrigin) {
  BackendRun run;
  run.config.frame_origins = {kFrameOrigin};
  // Each case adds two entries, first under the own origin and then under the frame origin, and
  // the checks below rely on that order.
  std::vector<std::pair<std::string, testing::ServedResponse>> served;
  testing::ServedResponse outside;
  ASSERT_TRUE(run.run([&](App&) {
    FakeWebview& main = run.webview("main");
    for (const cases::AssetCase& c : cases::kAssetCases) {
      served.emplace_back(std::string(kPageOrigin) + c.path, main.request(std::string(kPageOrigin) + c.path));
      served.emplace_back(std::string(kFrameOrigin) + c.path, main.frame_request(std::string(kFrameOrigin) + c.path));
    }
    outside = main.request("https://example.com/page.html");
  }));
  for (std::size_t i = 0; i < served.size(); ++i) {
    // Two entries per case: served[4] and served[5] are both case 2, under the own origin and the
    // frame origin in turn.
    const cases::AssetCase& c = cases::kAssetCases[i / 2];
    SCOPED_TRACE(served[i].first);
    const testing::ServedResponse& r = served[i].second;
    ASSERT_TRUE(r.answered);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.body, c.body);
    EXPECT_NE(r.headers.find(std::string("Content-Type: ") + c.content_type), std::string::npos) << r.headers;
    EXPECT_NE(r.headers.find("Access-Control-Allow-Origin: http://quillo.localhost"), std::string::npos);
    // The comparison works both ways: a case with a policy must send the header, and one without
    // must not. The value is checked only under the guard, because a null policy cannot be
    // appended to a string.
    EXPECT_EQ(r.headers.find("Content-Security-Policy") != std::string::npos, c.policy != nullptr);
    if (c.policy) {
      EXPECT_NE(r.headers.find(std::string("Content-Security-Policy: ") + c.policy), std::string::npos);
    }
  }
  EXPECT_FALSE(outside.answered);  // other origins go to the network as WebView2 would send them
}

// A runtime loads a custom scheme only when the environment registered it, and hands the
// requests of a frame of another origin only to a filter of the documents' source kind.
TEST(WebviewBackend, TheFrameOriginsSchemeIsRegisteredSecureWithItsHostAndEveryOriginsFilterSeesFrames) {
  BackendRun run;
  // Two origins share a custom scheme and the third uses https, so one registration with two
  // allowed origins is expected. https is built into the runtime and needs none.
  run.config.frame_origins = {kFrameOrigin, "quillo://other.localhost", "https://example.com"};
  std::vector<testing::ResourceFilter> filters;
  ASSERT_TRUE(run.run([&](App&) { filters = run.webview("notes").filters; }));
  EXPECT_EQ(run.environment->schemes,
            (std::vector<testing::RegisteredScheme>{{"quillo", true, true, {kFrameOrigin, "quillo://other.localhost"}}}));
  EXPECT_FALSE(run.environment->target_version.empty());
  // The own origin comes first and the frame origins follow in the order of the config. The https
  // origin has a filter too, although it registers no scheme.
  EXPECT_EQ(filters, (std::vector<testing::ResourceFilter>{{"http://quillo.localhost/*", true},
                                                           {"quillo://analytics.localhost/*", true},
                                                           {"quillo://other.localhost/*", true},
                                                           {"https://example.com/*", true}}));
}

struct CallCase {
  const char* name;
  Json message;  // {token} is filled in when it is the string "@token"
  const char* source;
  // Compared in full for the first two cases only. The others leave it null, and just their ok
  // flag is checked.
  Json answer;
};

TEST(WebviewBackend, TheSharedCallCasesRoundTripThroughTheBridge) {
  BackendRun run;
  std::vector<Json> answers;
  ASSERT_TRUE(run.run([&](App&) {
    FakeWebview& main = run.webview("main");
    // Every call gets a reply number of its own, so answer_to picks the answer to this call and
    // not an earlier one. The number is raised only after the answer is read.
    std::int64_t reply = 1;
    for (const cases::CallCase& c : cases::kCallCases) {
      main.page_posts(page_message(reply, {{"token", token_of(main)}, {"command", c.command}, {"args", Json::parse(c.args_json)}}),
                      main.source);
      answers.push_back(answer_to(main, reply++));
    }
  }));
  for (std::size_t i = 0; i < std::size(cases::kCallCases); ++i)
    EXPECT_EQ(answers[i], Json::parse(cases::kCallCases[i].answer_json)) << cases::kCallCases[i].name;
}

TEST(WebviewBackend, MessagesNotFromTheWindowsOwnTopPageAreRefused) {
  BackendRun run;
  // The table keeps pointers into this string, so it must outlive the table.
  const std::string own = "http://quillo.localhost/notes.html";
  const CallCase cases[] = {
      {"a byte body", {{"token", "@token"}, {"command", "echo"}, {"bytes", "aGk="}}, own.c_str(), {{"ok", true}, {"value", "hi"}}},
      {"a wrong token", {{"token", "0000"}, {"command", "echo"}}, own.c_str(),
       {{"ok", false}, {"error", "the bridge refused a message that did not come from this window's page"}}},
      {"bytes that are not Base64", {{"token", "@token"}, {"command", "echo"}, {"bytes", "***"}}, own.c_str(), Json()},
      {"a page of another origin", {{"token", "@token"}, {"command", "echo"}}, "https://example.com/", Json()},
  };
  std::vector<Json> answers;
  ASSERT_TRUE(run.run([&](App&) {
    FakeWebview& notes = run.webview("notes");
    std::int64_t reply = 1;
    for (const CallCase& c : cases) {
      Json message = c.message;
      // Tokens come into being with the run, so the table holds a placeholder that is replaced in
      // a copy of the message. The wrong token 0000 is sent as it stands.
      if (message["token"] == "@token") message["token"] = token_of(notes);
      notes.page_posts(page_message(reply, message), c.source);
      answers.push_back(answer_to(notes, reply++));
    }
  }));
  EXPECT_EQ(answers[0], cases[0].answer);
  EXPECT_EQ(answers[1], cases[1].answer);
  // These cases must be refused, but the wording of the error is left open.
  for (std::size_t i = 2; i < std::size(cases); ++i) EXPECT_EQ(answers[i]["ok"], false) << cases[i].name << " " << answers[i];
}

// Listens for `event` in the window's page as the bridge does, with the handler id `id`.
void listen(BackendRun& run, const std::string& label, const std::string& event, int id) {
  FakeWebview& webview = run.webview(label);
  // With handler 7 the reply number is 1007, well away from the calls that count from 1. The
  // answer is not looked at here: a listener that was not taken shows up later as a missing
  // delivery.
  webview.page_posts(page_message(1000 + id, {{"token", token_of(webview)}, {"command", "plugin:event|listen"},
                                              {"args", {{"event", event}, {"handler", id}}}}),
                     webview.source);
}

TEST(WebviewBackend, EventsReachTheListeningPagesOfEveryWindowOrOfTheOneNamed) {
  BackendRun run;
  std::map<std::string, std::vector<std::string>> delivered;
  ASSERT_TRUE(run.run([&](App& app) {
    // The same handler id in all three pages shows that ids belong to a page, not to the
    // application.
    for (const char* label : {"main", "overlay", "notes"}) listen(run, label, "state", 7);
    ASSERT_TRUE(app.emit("state", Json{{"n", 1}}));
    ASSERT_TRUE(app.emit_to("overlay", "state", Json{{"n", 2}}));
    // With no listener there must be no script at all; otherwise each page's list would hold one
    // entry more than expected.
    ASSERT_TRUE(app.emit("unheard", Json(3)));
    for (const char* label : {"main", "overlay", "notes"}) delivered[label] = run.webview(label).scripts_run;
  }));
  // The script carries the event name, the payload as JSON and the ids of the listening handlers.
  // The leading test makes it do nothing in a document that has no bridge.
  const std::string to_all = "window.__QUILLO_IPC__ && window.__QUILLO_IPC__._deliver(\"state\", {\"n\":1}, [7]);";
  const std::string to_overlay = "window.__QUILLO_IPC__ && window.__QUILLO_IPC__._deliver(\"state\", {\"n\":2}, [7]);";
  EXPECT_EQ(delivered["main"], std::vector<std::string>{to_all});
  EXPECT_EQ(delivered["notes"], std::vector<std::string>{to_all});
  EXPECT_EQ(delivered["overlay"], (std::vector<std::string>{to_all, to_overlay}));
}

TEST(WebviewBackend, ABusyPageGetsOnlyTheNewestOfASupersededEvent) {
  BackendRun run;
  std::vector<std::string> first, after;
  ASSERT_TRUE(run.run([&](App& app) {
    listen(run, "overlay", "level", 1);
    FakeWebview& overlay = run.webview("overlay");
    // While scripts are held, the first delivery stays unfinished and the page counts as busy.
    // Level 1 has gone out by then, 2 and 3 are each replaced by the next, and 4 is left waiting.
    overlay.hold_scripts = true;
    for (int level = 1; level <= 4; ++level) ASSERT_TRUE(app.emit_to("overlay", "level", Json(level)));
    first = overlay.scripts_run;
    // Finishing the held script releases the waiting event, so four emits end as two scripts, with
    // levels 1 and 4.
    overlay.finish_scripts();
    after = overlay.scripts_run;
  }));
  ASSERT_EQ(first.size(), 1u);
  EXPECT_NE(first[0].find("\"level\", 1,"), std::string::npos);
  ASSERT_EQ(after.size(), 2u);
  EXPECT_NE(after[1].find("\"level\", 4,"), std::string::npos);
}

TEST(WebviewBackend, WorkAndEventsFromOtherThreadsRunOnTheMessageLoop) {
  BackendRun run;
  std::vector<std::string> delivered;
  bool on_loop_thread = false;
  DWORD loop_thread = GetCurrentThreadId();
  std::thread other;
  // The hook is set directly because run() would call exit(0) as soon as the scenario returned,
  // perhaps before the thread had posted anything.
  run.builder.setup([&](App& app) {
    listen(run, "main", "state", 3);
    other = std::thread([&app, &run, &delivered, &on_loop_thread, loop_thread] {
      (void)app.emit("state", Json("from a thread"));
      // Posted after the emit from the same thread, so the event's script has already run when
      // this task looks. Exit comes last in the task, which keeps the application alive for the
      // thread's calls.
      app.run_on_main_thread([&app, &run, &delivered, &on_loop_thread, loop_thread] {
        on_loop_thread = GetCurrentThreadId() == loop_thread;
        delivered = run.webview("main").scripts_run;
        app.exit(7);
      });
    });
    return Status{};
  });
  Result<int> code = run_webview_app(run.builder, run.config);
  // The join comes before the first ASSERT, because leaving the test with a joinable std::thread
  // would terminate the process.
  other.join();
  ASSERT_TRUE(code) << code.error();
  EXPECT_EQ(*code, 7);
  EXPECT_TRUE(on_loop_thread);
  EXPECT_EQ(delivered, std::vector<std::string>{
                           "window.__QUILLO_IPC__ && window.__QUILLO_IPC__._deliver(\"state\", \"from a thread\", [3]);"});
}

TEST(WebviewBackend, ANewDocumentForgetsTheListenersOfTheOldOne) {
  BackendRun run;
  std::vector<std::string> delivered;
  ASSERT_TRUE(run.run([&](App& app) {
    listen(run, "main", "state", 1);
    // The address is the page's own, yet loading it again makes a new document, in which the old
    // handler ids mean nothing. The event after it must therefore run no script.
    run.webview("main").navigate_by_page("http://quillo.localhost/index.html", false);
    ASSERT_TRUE(app.emit("state", Json(1)));
    delivered = run.webview("main").scripts_run;
  }));
  EXPECT_TRUE(delivered.empty());
}

// Cancelling and handing over are separate answers: a foreign link followed by script (user false)
// is cancelled and goes nowhere, while the same link followed by the user is cancelled and opened
// outside.
struct NavigationCase {
  const char* url;
  bool user;
  bool cancelled;
  bool handed;
};

TEST(WebviewBackend, TopFrameNavigationsStayOnTheOwnOriginAndUsersLinksGoToTheDesktop) {
  // Only another origin's http, https and mailto links reach the desktop. file and javascript URLs
  // are cancelled even when the user starts them, so a page cannot have the desktop open a local
  // file.
  const NavigationCase cases[] = {
      {"http://quillo.localhost/settings.html", true, false, false},
      {"https://example.com/help", true, true, true},
      {"https://example.com/help", false, true, false},
      {"mailto:support@quillo.app", true, true, true},
      {"file:///C:/Windows/win.ini", true, true, false},
      {"javascript:alert(1)", true, true, false},
      {"http://127.0.0.1:5173/", true, true, true},
  };
  BackendRun run;
  std::vector<testing::NavigationAnswer> answers;
  std::vector<std::vector<std::string>> opened;
  ASSERT_TRUE(run.run([&](App&) {
    for (const NavigationCase& c : cases) {
      answers.push_back(run.webview("main").navigate_by_page(c.url, c.user));
      // Taking the list and leaving it empty ties each entry to its own navigation; otherwise
      // earlier links would show up in later cases.
      opened.push_back(std::exchange(run.opened, {}));
    }
  }));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].url);
    EXPECT_EQ(answers[i].cancelled, cases[i].cancelled);
    EXPECT_EQ(opened[i], cases[i].handed ? std::vector<std::string>{cases[i].url} : std::vector<std::string>{});
  }
}

TEST(WebviewBackend, NewWindowsAreNeverWebviewsAndUsersLinksGoToTheDesktop) {
  // The cancelled field is not read here, as every request must be marked handled, which keeps
  // WebView2 from opening a window itself. A link to the own origin is not handed over either,
  // even for the user.
  const NavigationCase cases[] = {
      {"https://example.com/", true, true, true},
      {"https://example.com/", false, true, false},
      {"http://quillo.localhost/notes.html", true, true, false},
      {"file:///C:/secret.txt", true, true, false},
  };
  BackendRun run;
  std::vector<bool> handled;
  std::vector<std::vector<std::string>> opened;
  ASSERT_TRUE(run.run([&](App&) {
    for (const NavigationCase& c : cases) {
      handled.push_back(run.webview("notes").open_window(c.url, c.user).handled);
      opened.push_back(std::exchange(run.opened, {}));
    }
  }));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].url);
    EXPECT_TRUE(handled[i]);
    EXPECT_EQ(opened[i], cases[i].handed ? std::vector<std::string>{cases[i].url} : std::vector<std::string>{});
  }
}

struct PermissionCase {
  COREWEBVIEW2_PERMISSION_KIND kind;
  const char* asker;
  bool granted;
};

TEST(WebviewBackend, PermissionsAreAnsweredByThePolicy) {
  // The answer depends on both the kind and the asker: notifications and clipboard reading are
  // granted to the own origin but not to an embedded foreign page. The other kinds are denied even
  // to the own origin.
  const PermissionCase cases[] = {
      {COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS, "http://quillo.localhost/index.html", true},
      {COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS, "https://www.youtube.com/embed/x", false},
      {COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ, "http://quillo.localhost/notes.html", true},
      {COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ, "https://www.youtube.com/embed/x", false},
      {COREWEBVIEW2_PERMISSION_KIND_MICROPHONE, "http://quillo.localhost/index.html", false},
      {COREWEBVIEW2_PERMISSION_KIND_CAMERA, "http://quillo.localhost/index.html", false},
      {COREWEBVIEW2_PERMISSION_KIND_GEOLOCATION, "http://quillo.localhost/index.html", false},
      {COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION, "http://quillo.localhost/index.html", false},
  };
  BackendRun run;
  std::vector<COREWEBVIEW2_PERMISSION_STATE> states;
  ASSERT_TRUE(run.run([&](App&) {
    for (const PermissionCase& c : cases) states.push_back(run.webview("main").ask_permission(c.kind, c.asker));
  }));
  // A refusal has to be an explicit DENY, since the DEFAULT state would let WebView2 prompt the
  // user.
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(states[i], cases[i].granted ? COREWEBVIEW2_PERMISSION_STATE_ALLOW : COREWEBVIEW2_PERMISSION_STATE_DENY)
        << i << " " << cases[i].asker;
}

TEST(WebviewBackend, ADownloadGoesToTheSaveDialogsChoiceOnceThenToAFreeNameInTheFolder) {
  BackendRun run;
  // The folder has a fixed name, so files left by an interrupted run could take a name this test
  // expects to be free.
  std::filesystem::remove_all(run.config.download_folder);
  std::filesystem::create_directories(run.config.download_folder);
  // Takes the plain name, so a download of notes.json must move on to notes (1).json.
  std::ofstream(run.config.download_folder / "notes.json") << "{}";
  std::filesystem::path chosen = run.config.download_folder / "chosen" / "mine.json";
  std::vector<FakeWebview::DownloadAnswer> answers;
  ASSERT_TRUE(run.run([&](App& app) {
    // The choice is kept for the window's label and is good for one download. The first takes it
    // whole, the second falls back to the folder, and the third finds other.csv free. From the
    // path the runtime proposes, only the file name is kept.
    dynamic_cast<SaveChoiceMemory&>(app).remember_save_choice("notes", chosen);
    FakeWebview& notes = run.webview("notes");
    answers.push_back(notes.start_download(L"C:\\users\\Downloads\\notes.json"));
    answers.push_back(notes.start_download(L"C:\\users\\Downloads\\notes.json"));
    answers.push_back(notes.start_download(L"C:\\users\\Downloads\\other.csv"));
  }));
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_EQ(answers[0].path, chosen);
  EXPECT_EQ(answers[1].path, run.config.download_folder / "notes (1).json");
  EXPECT_EQ(answers[2].path, run.config.download_folder / "other.csv");
  for (const auto& answer : answers) EXPECT_TRUE(answer.handled);
  std::filesystem::remove_all(run.config.download_folder);
}

TEST(WebviewBackend, AWindowWhoseWebviewCannotBeMadeFailsTheStart) {
  BackendRun run;
  // The environment itself is still made, so the start fails at the first controller, that of
  // main.
  run.environment->refuse_controllers = E_ACCESSDENIED;
  bool hook_ran = false;
  Result<int> ran = run.run([&](App&) { hook_ran = true; });
  ASSERT_FALSE(ran);
  // rfind from position 0 tests for a prefix, so whatever follows the window's label in the
  // message is left open.
  EXPECT_EQ(ran.error().rfind("Failed to setup app: WebView2 could not make the webview of the window `main`", 0), 0u) << ran.error();
  EXPECT_FALSE(hook_ran);
}

TEST(WebviewBackend, AResizedWindowResizesItsWebviewAndAClosedOneClosesIt) {
  BackendRun run;
  RECT bounds{};
  bool closed = false;
  std::shared_ptr<Window> after;
  ASSERT_TRUE(run.run([&](App& app) {
    ASSERT_TRUE(run.windows["notes"]->set_size({640, 480}));
    bounds = run.environment->controllers[2]->bounds;
    ASSERT_TRUE(run.windows["notes"]->close());
    closed = run.environment->controllers[2]->closed;
    // The run's own map still holds the window, so a null here means the application let go of it,
    // not merely that the object died.
    after = app.get_window("notes");
  }));
  // Only a positive size is asked for, because set_size gave the outer size and the frame takes an
  // unstated part of it.
  EXPECT_GT(bounds.right, 0);
  EXPECT_GT(bounds.bottom, 0);
  EXPECT_TRUE(closed);
  EXPECT_EQ(after, nullptr);
}

TEST(WebviewBackend, InTheWindowBackendsWin32WindowsTheWebviewFillsTheClientArea) {
  BackendRun run;
  // These windows do not enter the run's map, so webview() cannot find them. The test goes through
  // get_window and controller 0 instead.
  run.config.make_window = win32_window_factory(nullptr);
  WindowSpec main = spec("main", "index.html");
  main.width = 400;
  main.height = 300;
  run.config.windows = {main};
  RECT bounds{};
  HWND parent = nullptr, window = nullptr;
  std::string source;
  ASSERT_TRUE(run.run([&](App& app) {
    auto made = app.get_window("main");
    ASSERT_TRUE(made);
    window = reinterpret_cast<HWND>(*made->native_handle());
    ASSERT_TRUE(made->set_size({640, 480}));
    bounds = run.environment->controllers[0]->bounds;
    parent = run.environment->controllers[0]->parent;
    source = run.environment->controllers[0]->webview->source;
  }));
  EXPECT_EQ(parent, window);
  EXPECT_EQ(source, "http://quillo.localhost/index.html");
  // The exact size can be checked here because these windows take set_size as the client area,
  // unlike PlainWindow.
  EXPECT_EQ(bounds.right - bounds.left, 640);
  EXPECT_EQ(bounds.bottom - bounds.top, 480);
}

}  // namespace
}  // namespace quillo::framework::win32
