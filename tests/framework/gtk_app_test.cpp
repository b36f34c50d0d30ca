// The gtk backend with real windows and pages, on the test environment's display. Each case
// runs one application to its end; ctest runs every case in a process of its own.
#include "framework/gtk/gtk_app.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <map>
#include <set>
#include <thread>

#include "x_window_request.h"

namespace quillo::framework::gtk {
namespace {

using namespace std::chrono_literals;

// Gives each case its own folder tree and a table of pages in memory. A test fills pages_ and
// config_.windows first and then calls run_gtk_app, which blocks until the application exits;
// results gathered by the handlers are checked after that.
class GtkAppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip here leaves SetUp before the folder exists, and TearDown still runs, which is why it
    // tests folder_ for being empty.
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
    char pattern[] = "/tmp/quillo-gtk-test.XXXXXX";
    folder_ = mkdtemp(pattern);
    config_.identifier = "com.quillo.gtk-test";
    config_.data_dir = folder_ / "data";
    config_.cache_dir = folder_ / "cache";
    config_.runtime_dir = folder_ / "runtime";
    // Looks a page up by its path with the origin cut off, as in /index.html. The function holds
    // this fixture's pointer and reads pages_ at each request, so pages can be added after SetUp.
    config_.serve = [this](std::string_view url) -> Result<context::ServedAsset> {
      std::string path(url.substr(std::string_view(kPageOrigin).size()));
      requested_.push_back(path);
      auto page = pages_.find(path);
      if (page == pages_.end()) return err("asset not found: " + path);
      // Pages are labelled text/html whatever their name; a test that serves scripts has to
      // correct the type itself.
      return context::ServedAsset{std::vector<std::uint8_t>(page->second.begin(), page->second.end()), "text/html",
                                  std::nullopt};
    };
  }
  void TearDown() override {
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
  }

  // The label also shapes the title, so main becomes "Test main". Tests change further fields on
  // the returned copy.
  static WindowSpec window(std::string label, std::string url, bool visible) {
    WindowSpec spec;
    spec.label = std::move(label);
    spec.url = std::move(url);
    spec.title = "Test " + spec.label;
    spec.width = 400;
    spec.height = 300;
    spec.visible = visible;
    return spec;
  }

  // Ends a case that hangs instead of letting it block the suite.
  static void end_after(App& app, std::chrono::seconds limit) {
    // The sleeping thread holds no strong reference, so an application that ended in time is not
    // kept alive by it.
    std::weak_ptr<App> weak = app.shared_from_this();
    std::thread([weak, limit] {
      std::this_thread::sleep_for(limit);
      // None of the tests expects 99, so a run ended by the limit fails its check on the exit
      // code.
      if (auto app = weak.lock()) app->exit(99);
    }).detach();
  }

  std::filesystem::path folder_;
  GtkAppConfig config_;
  std::map<std::string, std::string> pages_;
  std::vector<std::string> requested_;
  // Written by a task on the main thread and read once run_gtk_app has returned.
  bool created_other_ = false;
};

// The page reports every outcome through the "report" command.
constexpr const char* kBridgePage = R"(<!doctype html><html><body><script>
const ipc = window.__QUILLO_IPC__;
(async () => {
  const results = { label: ipc.windowLabel };
  results.echo = await ipc.invoke('echo', { text: 'hi' });
  try { await ipc.invoke('missing'); } catch (error) { results.missing = error; }
  try { await ipc.invoke('fails'); } catch (error) { results.fails = error; }
  results.bytes = await ipc.invoke('bytes', new Uint8Array([1, 2, 3, 250]));
  results.ping = await new Promise((resolve) => {
    ipc.listen('ping', (event) => resolve(event.payload)).then(() => ipc.invoke('send_ping'));
  });
  results.fromOther = await new Promise((resolve) => {
    ipc.listen('from-other', (event) => resolve(event.payload)).then(() => ipc.invoke('load_other'));
  });
  const missing = await fetch('/missing.txt');
  results.missingStatus = missing.status;
  results.missingType = missing.headers.get('content-type');
  results.missingBody = await missing.text();
  await ipc.invoke('report', results);
})();
</script></body></html>)";

// Emits as soon as its script runs, addressed to the main window by label. The payload carries the
// sender's own label, which tells the test which window spoke.
constexpr const char* kOtherPage = R"(<!doctype html><html><body><script>
window.__QUILLO_IPC__.emitTo('main', 'from-other', { from: window.__QUILLO_IPC__.windowLabel });
</script></body></html>)";

// One page walks through the whole bridge in sequence: JSON and byte arguments, rejections, events
// from the program and from another page, and a failed fetch. It collects the outcomes in one
// object and ends the run by reporting it.
TEST_F(GtkAppTest, PagesCallCommandsAndExchangeEvents) {
  pages_["/index.html"] = kBridgePage;
  pages_["/other.html"] = kOtherPage;
  // The second window starts hidden on about:blank, so it cannot emit anything before the main
  // page listens.
  config_.windows = {window("main", "index.html", true), window("other", "about:blank", false)};
  std::optional<Json> report;
  AppBuilder builder;
  builder.setup([&](App& app) {
    end_after(app, 60s);
    return Status{};
  });
  builder.invoke_handler([&](CommandInvocation& call) {
    if (call.name == "echo") {
      // Answers later, from another thread.
      std::thread([responder = call.responder, body = std::get<Json>(call.body)] {
        // The delay lets the handler return first, so the answer has to travel through the shared
        // responder after the command call is over.
        std::this_thread::sleep_for(50ms);
        responder->resolve(body);
        // The page's echo result must still be the first value, as a promise settles once.
        responder->resolve(Json("a second answer is ignored"));
      }).detach();
    } else if (call.name == "fails") {
      call.responder->reject(Json("it failed"));
    } else if (call.name == "bytes") {
      // A Uint8Array arrives as Bytes and not as JSON. The value 250 is above 127, so it would
      // come back changed if the bytes were treated as signed.
      const Bytes* bytes = std::get_if<Bytes>(&call.body);
      call.responder->resolve(bytes ? Json(*bytes) : Json("not bytes"));
    } else if (call.name == "send_ping") {
      // The join holds this handler until emit has returned on the other thread, so emit must not
      // wait for the handler to finish. The page subscribed before it made this call and cannot
      // miss the event.
      std::thread([app = call.app] { EXPECT_TRUE(app->emit("ping", Json{{"n", 7}})); }).join();
      call.responder->resolve(Json());
    } else if (call.name == "load_other") {
      // Answered before the window work is queued, since the page waits for the event and not for
      // this result.
      call.responder->resolve(Json());
      // The other page emits to main once it has loaded.
      call.app->run_on_main_thread([this, app = call.app] {
        // The first window is looked up and hidden to show that it is reachable from here; the
        // message comes from a new window, other2.
        auto other = app->get_window("other");
        ASSERT_TRUE(other);
        Status hidden = other->hide();
        EXPECT_TRUE(hidden);
        created_other_ = app->create_window(window("other2", "other.html", false)).ok();
      });
    } else if (call.name == "report") {
      report = std::get<Json>(call.body);
      call.responder->resolve(Json());
      call.app->exit(0);
    } else {
      return false;
    }
    return true;
  });

  Result<int> code = run_gtk_app(builder, config_);
  ASSERT_TRUE(code) << code.error();
  EXPECT_EQ(*code, 0);
  // A run ended otherwise than by report would leave this empty, so it is checked before the
  // fields are read.
  ASSERT_TRUE(report);
  EXPECT_EQ((*report)["label"], "main");
  EXPECT_EQ((*report)["echo"], (Json{{"text", "hi"}}));
  EXPECT_EQ((*report)["missing"], "Command missing not found");
  EXPECT_EQ((*report)["fails"], "it failed");
  EXPECT_EQ((*report)["bytes"], Json::parse("[1,2,3,250]"));
  EXPECT_EQ((*report)["ping"], (Json{{"n", 7}}));
  EXPECT_EQ((*report)["fromOther"], (Json{{"from", "other2"}}));
  // A path the serve function refuses reaches fetch as a status 500 response with the error text
  // as its plain body, not as a failed fetch.
  EXPECT_EQ((*report)["missingStatus"], 500);
  EXPECT_EQ((*report)["missingType"], "text/plain");
  EXPECT_EQ((*report)["missingBody"], "asset not found: /missing.txt");
  EXPECT_TRUE(created_other_);
}

// The window calls are made from a thread of the test's own while the main loop runs, so each has
// to bring its answer back across threads.
TEST_F(GtkAppTest, WindowsFollowTheirDefinitionsAndAnswerFromAnyThread) {
  pages_["/index.html"] = "<!doctype html><p>main</p>";
  WindowSpec main = window("main", "index.html", true);
  main.center = true;
  WindowSpec hidden = window("hidden", "index.html", false);
  hidden.width = 360;
  hidden.height = 96;
  hidden.resizable = false;
  hidden.transparent = true;
  config_.windows = {main, hidden};
  std::vector<std::string> events;
  std::map<std::string, Json> seen;
  AppBuilder builder;
  builder.on_window_event([&](Window& w, WindowEvent& event) {
    if (event.kind() == WindowEventKind::CloseRequested) {
      events.push_back("close-requested:" + w.label());
      // Only main refuses to close. The hidden window goes the whole way, so the recorded events
      // show both outcomes.
      if (w.label() == "main") event.prevent_close();
    } else if (event.kind() == WindowEventKind::Destroyed) {
      events.push_back("destroyed:" + w.label());
    }
  });
  builder.setup([&](App& app) {
    end_after(app, 60s);
    // Setup returns while this thread works, so the main loop can serve its calls. The copied
    // shared pointer keeps the application alive until the thread is done.
    std::thread([&, app = app.shared_from_this()] {
      auto main = app->get_window("main");
      auto hidden = app->get_window("hidden");
      // A failed ASSERT leaves just this lambda without calling exit; the 60 second limit then
      // ends the run.
      ASSERT_TRUE(main && hidden);
      seen["main.visible"] = main->is_visible().value();
      seen["hidden.visible"] = hidden->is_visible().value();
      auto size = hidden->inner_size().value();
      seen["hidden.size"] = Json{size.width, size.height};
      // Handles must be non-zero and distinct, so two windows cannot pass by sharing one.
      seen["handles"] = main->native_handle().value() != 0 && hidden->native_handle().value() != 0 &&
                        main->native_handle().value() != hidden->native_handle().value();
      auto monitor = main->primary_monitor().value();
      seen["monitor"] = monitor ? Json{monitor->size.width, monitor->size.height, monitor->scale_factor} : Json();
      EXPECT_TRUE(main->hide());
      seen["main.visible.after.hide"] = main->is_visible().value();
      EXPECT_TRUE(main->show());
      EXPECT_TRUE(main->set_size({500, 320}));
      EXPECT_TRUE(main->close());  // prevented by the handler
      EXPECT_TRUE(hidden->close());
      // Looked up straight after close returned: by then the window must be gone from the
      // application's list.
      seen["hidden.after.close"] = app->get_window("hidden") == nullptr;
      // The local pointer outlives the closed window, and a call through it must come back with an
      // error naming the label.
      seen["closed.window.answers"] = hidden->show().ok() ? "ok" : hidden->show().error();
      seen["main.after.close"] = app->get_window("main") != nullptr;
      // An exit code other than 0 shows that the number passed to exit is what run_gtk_app
      // returns.
      app->exit(3);
    }).detach();
    return Status{};
  });

  Result<int> code = run_gtk_app(builder, config_);
  ASSERT_TRUE(code) << code.error();
  EXPECT_EQ(*code, 3);
  EXPECT_EQ(seen["main.visible"], true);
  EXPECT_EQ(seen["hidden.visible"], false);
  EXPECT_EQ(seen["hidden.size"], Json::parse("[360,96]"));
  EXPECT_EQ(seen["handles"], true);
  EXPECT_EQ(seen["monitor"], Json::parse("[1920,1080,1.0]")) << "the test environment's Xvfb screen";
  EXPECT_EQ(seen["main.visible.after.hide"], false);
  EXPECT_EQ(seen["hidden.after.close"], true);
  EXPECT_EQ(seen["closed.window.answers"], "the window `hidden` is closed");
  EXPECT_EQ(seen["main.after.close"], true);
  // The list is compared as a whole, order included. It also pins that main gets no destroyed
  // event, neither from the prevented close nor from the exit.
  EXPECT_EQ(events, (std::vector<std::string>{"close-requested:main", "close-requested:hidden", "destroyed:hidden"}));
}

// Served pages carry their policy: the inline script is refused, the file script runs.
TEST_F(GtkAppTest, ServedPagesCarryTheirContentSecurityPolicy) {
  // The inline script sets a flag and the file script reports whether it is set, so one report
  // answers for both scripts.
  pages_["/index.html"] =
      "<!doctype html><script>window.inlineRan = true;</script><script src=\"/report.js\"></script>";
  pages_["/report.js"] = "window.__QUILLO_IPC__.invoke('report', { inlineRan: window.inlineRan === true });";
  // The copy is taken before the member is replaced; calling config_.serve from inside its
  // replacement would call itself without end.
  AssetServer pages = config_.serve;
  config_.serve = [pages](std::string_view url) {
    auto served = pages(url);
    // The policy goes on the pages alone. Its script-src 'self' allows scripts loaded from the
    // page's origin and refuses inline ones.
    if (served && url.ends_with(".html")) served->content_security_policy = "default-src 'self'; script-src 'self'";
    // The fixture labels everything text/html, so the script gets its proper type here.
    if (served && url.ends_with(".js")) served->content_type = "text/javascript";
    return served;
  };
  config_.windows = {window("main", "index.html", true)};
  std::optional<Json> report;
  AppBuilder builder;
  builder.setup([](App& app) {
    end_after(app, 60s);
    return Status{};
  });
  builder.invoke_handler([&](CommandInvocation& call) {
    report = std::get<Json>(call.body);
    call.responder->resolve(Json());
    call.app->exit(0);
    return true;
  });
  Result<int> code = run_gtk_app(builder, config_);
  ASSERT_TRUE(code) << code.error();
  EXPECT_EQ(*code, 0);
  // That a report came at all proves the file script ran; the false in it proves the inline one
  // did not.
  EXPECT_EQ(report, (Json{{"inlineRan", false}}));
}

// Two windows differ in the flags under test, and the plain one serves as the counterpart: a flag
// applied to both windows would fail on it.
TEST_F(GtkAppTest, WindowsAskTheDisplayForTheirDefinitionsFlags) {
  pages_["/index.html"] = "<!doctype html><p>flags</p>";
  WindowSpec plain = window("plain", "index.html", true);
  WindowSpec floating = window("floating", "index.html", true);
  floating.title = "Floating";
  floating.always_on_top = true;
  floating.skip_taskbar = true;
  floating.decorations = false;
  floating.focusable = false;
  config_.windows = {plain, floating};
  std::map<std::string, XWindowRequest> seen;
  AppBuilder builder;
  builder.setup([&](App& app) {
    end_after(app, 60s);
    std::thread([&, app = app.shared_from_this()] {
      std::this_thread::sleep_for(500ms);  // mapped by then
      // The properties are read back from the X server through the native handle, so the test sees
      // what a window manager sees and not what the program remembers.
      for (const char* label : {"plain", "floating"}) seen[label] = read_x_window(app->get_window(label)->native_handle().value());
      app->exit(0);
    }).detach();
    return Status{};
  });
  Result<int> code = run_gtk_app(builder, config_);
  ASSERT_TRUE(code) << code.error();
  using ::testing::Contains;
  using ::testing::Not;
  EXPECT_EQ(seen["floating"].title, "Floating");
  EXPECT_THAT(seen["floating"].net_wm_state, Contains("_NET_WM_STATE_ABOVE"));
  EXPECT_THAT(seen["floating"].net_wm_state, Contains("_NET_WM_STATE_SKIP_TASKBAR"));
  EXPECT_FALSE(seen["floating"].decorated);
  EXPECT_FALSE(seen["floating"].accepts_input);
  EXPECT_THAT(seen["plain"].net_wm_state, Not(Contains("_NET_WM_STATE_ABOVE")));
  EXPECT_THAT(seen["plain"].net_wm_state, Not(Contains("_NET_WM_STATE_SKIP_TASKBAR")));
  EXPECT_TRUE(seen["plain"].decorated);
  EXPECT_TRUE(seen["plain"].accepts_input);
}

// Reads the window's request from the X server until the input shape has the wanted rectangles.
XWindowRequest wait_for_input_shape(NativeWindowHandle window, int wanted_rectangles) {
  // The server takes the change at its own pace, so it is polled up to 200 times with 10 ms
  // between tries, about 2 seconds. After that the last reading is returned, and the caller's
  // comparison shows the count really found.
  XWindowRequest request;
  for (int attempt = 0; attempt < 200; ++attempt) {
    request = read_x_window(window);
    if (request.input_rectangles == wanted_rectangles) break;
    std::this_thread::sleep_for(10ms);
  }
  return request;
}

// Unlike a focusable flag in the window's definition, both settings are changed here on a window
// that already exists.
TEST_F(GtkAppTest, AWindowCanRefuseTheFocusAndLetClicksThroughOutsideItsShape) {
  pages_["/index.html"] = "<!doctype html><p>page</p>";
  WindowSpec overlay = window("overlay", "index.html", true);
  overlay.decorations = false;
  config_.windows = {window("main", "index.html", true), overlay};
  std::map<std::string, XWindowRequest> seen;
  AppBuilder builder;
  builder.setup([&](App& app) {
    end_after(app, 60s);
    std::thread([&, app = app.shared_from_this()] {
      auto window = app->get_window("overlay");
      NativeWindowHandle handle = window->native_handle().value();
      EXPECT_TRUE(window->set_focusable(false));
      // The two rectangles do not touch, so they cannot be merged into one and the server has to
      // report two.
      EXPECT_TRUE(window->set_input_shape({{0, 0, 50, 20, 0, 0}, {100, 0, 150, 20, 0, 0}}));
      // Waiting for this shape before the next call keeps the two changes apart; otherwise the
      // empty shape could replace this one unseen.
      seen["shaped"] = wait_for_input_shape(handle, 2);
      // An empty list means a shape with no rectangles, so no part takes clicks. It does not bring
      // back the whole window as the input area.
      EXPECT_TRUE(window->set_input_shape({}));
      seen["empty"] = wait_for_input_shape(handle, 0);
      app->exit(0);
    }).detach();
    return Status{};
  });

  Result<int> code = run_gtk_app(builder, config_);
  ASSERT_TRUE(code) << code.error();
  EXPECT_EQ(seen["shaped"].input_rectangles, 2);
  EXPECT_FALSE(seen["shaped"].accepts_input);
  EXPECT_EQ(seen["empty"].input_rectangles, 0);
}

// A window the user cannot resize takes every size the program gives it, smaller ones too, as
// its document grows and shrinks with it (a menu that opens and closes).
// A page that takes 100 ms over each level (a meter on a slow machine) while 40 levels and then
// a state event come at once: it handles the first level, then only the newest, and the state
// event waits behind at most the level then running instead of behind all 40 (4 s).
TEST_F(GtkAppTest, ABusyPageGetsOnlyTheNewestOfASupersededEventAndLaterEventsDoNotWaitBehindIt) {
  // The busy loop blocks the page's script, so events pile up behind it. The page says ready once
  // both listeners are registered, and reports 1.5 seconds after the state event, which leaves
  // time for late levels to be recorded too.
  pages_["/index.html"] = R"(<!doctype html><body><script>
const ipc = window.__QUILLO_IPC__;
const handled = [];
ipc.listen('level', (event) => {
  const until = performance.now() + 100;
  while (performance.now() < until) {}
  handled.push(event.payload);
}).then(() => ipc.listen('state', () => {
  handled.push('state');
  setTimeout(() => ipc.invoke('report', handled), 1500);
})).then(() => ipc.invoke('ready'));
</script></body>)";
  config_.windows = {window("main", "index.html", true)};
  // Marks level as an event whose newest value replaces one still waiting for the page. The state
  // event is not listed and keeps its own delivery.
  config_.superseded_events.insert("level");
  std::optional<Json> handled;
  AppBuilder builder;
  builder.setup([&](App& app) {
    end_after(app, 60s);
    return Status{};
  });
  builder.invoke_handler([&](CommandInvocation& call) {
    if (call.name == "ready") {
      // Sent from a separate thread, so this handler can answer ready without waiting for the 41
      // emits.
      std::thread([app = call.app] {
        for (int level = 1; level <= 40; ++level) EXPECT_TRUE(app->emit("level", Json(level)));
        EXPECT_TRUE(app->emit("state", Json()));
      }).detach();
    } else if (call.name == "report") {
      handled = std::get<Json>(call.body);
      call.app->exit(0);
    } else {
      return false;
    }
    call.responder->resolve(Json());
    return true;
  });

  Result<int> code = run_gtk_app(builder, config_);
  ASSERT_TRUE(code) << code.error();
  ASSERT_TRUE(handled && handled->is_array()) << (handled ? handled->dump() : "no report");
  std::vector<int> levels;
  std::size_t state_at = handled->size();
  for (std::size_t i = 0; i < handled->size(); ++i) {
    // Splits the record into the position of the state entry and the levels in the order handled,
    // as each has its own limit below.
    if ((*handled)[i] == "state") state_at = i;
    else levels.push_back((*handled)[i].get<int>());
  }
  SCOPED_TRACE(handled->dump());
  // An index of at most 2 means that no more than two levels were handled before the state event.
  EXPECT_LE(state_at, 2u);
  ASSERT_FALSE(levels.empty());
  // Dropping old values must not lose the last one: the page has to end on level 40.
  EXPECT_EQ(levels.back(), 40);
  // Four handled levels leave room for timing, yet lie far below the 40 that were sent.
  EXPECT_LE(levels.size(), 4u);
  // A falling value would mean that an outdated level arrived after a newer one.
  EXPECT_TRUE(std::is_sorted(levels.begin(), levels.end()));
}

// The page changes its content height on request, so each step alters both the document and the
// window. The second and third sizes grow and shrink back, and the last goes below the starting
// size in both directions.
TEST_F(GtkAppTest, AWindowTheUserCannotResizeGrowsAndShrinksToTheSizesItIsGiven) {
  pages_["/index.html"] = R"(<!doctype html><body style="margin:0"><div id="box" style="height:60px"></div><script>
const ipc = window.__QUILLO_IPC__;
ipc.listen('content', (event) => { box.style.height = event.payload + 'px'; }).then(() => ipc.invoke('ready'));
</script></body>)";
  WindowSpec fixed = window("fixed", "index.html", true);
  fixed.width = 360;
  fixed.height = 96;
  fixed.resizable = false;
  fixed.decorations = false;
  fixed.transparent = true;
  config_.windows = {fixed};
  std::vector<XWindowRequest> seen;
  AppBuilder builder;
  builder.setup([&](App& app) {
    end_after(app, 60s);
    return Status{};
  });
  builder.invoke_handler([&](CommandInvocation& call) {
    if (call.name != "ready") return false;
    call.responder->resolve(Json());
    // The steps wait and sleep, so they run outside the handler and leave the main loop free to
    // carry out the resizes.
    std::thread([&, app = call.app] {
      auto window = app->get_window("fixed");
      NativeWindowHandle handle = window->native_handle().value();
      // Polls up to 300 times with 10 ms between tries, about 3 seconds. The last reading is
      // stored even when the size never came, so seen keeps one entry for each step and the
      // failure shows at its index.
      auto size_becomes = [&](int width, int height) {
        XWindowRequest request;
        for (int attempt = 0; attempt < 300; ++attempt) {
          request = read_x_window(handle);
          if (request.width == width && request.height == height) break;
          std::this_thread::sleep_for(10ms);
        }
        seen.push_back(request);
        // The document lays itself out for the new size before the next one comes.
        std::this_thread::sleep_for(300ms);
      };
      auto resize = [&](int width, int height, int content_height) {
        // The content height is sent first, so the document is already changing when the window's
        // new size is asked for.
        EXPECT_TRUE(app->emit("content", Json(content_height)));
        EXPECT_TRUE(window->set_size({static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)}));
        size_becomes(width, height);
      };
      // Records the size from the definition before any change, as the first entry of seen.
      size_becomes(360, 96);
      resize(360, 207, 207);
      // The content shrinks to 60 while the window goes back to 96: the window follows the size it
      // is given, not the height of the box.
      resize(360, 96, 60);
      // Smaller than the window ever was, which fails if the first size stays behind as a minimum.
      resize(300, 80, 60);
      app->exit(0);
    }).detach();
    return true;
  });

  Result<int> code = run_gtk_app(builder, config_);
  ASSERT_TRUE(code) << code.error();
  // One reading from the start plus one for each of the three resizes; the table below lists them
  // in the same order.
  ASSERT_EQ(seen.size(), 4u);
  const int sizes[][2] = {{360, 96}, {360, 207}, {360, 96}, {300, 80}};
  for (std::size_t i = 0; i < seen.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(seen[i].width, sizes[i][0]);
    EXPECT_EQ(seen[i].height, sizes[i][1]);
    // Window managers see a size the user cannot change.
    EXPECT_EQ(seen[i].min_width, sizes[i][0]);
    EXPECT_EQ(seen[i].max_width, sizes[i][0]);
    EXPECT_EQ(seen[i].min_height, sizes[i][1]);
    EXPECT_EQ(seen[i].max_height, sizes[i][1]);
  }
}

// The second definition repeats the label main and cannot be created. The error comes back as the
// result of the run, with the start's prefix before the cause.
TEST_F(GtkAppTest, TheStartStopsAtTheFirstWindowThatCannotBeCreated) {
  config_.windows = {window("main", "index.html", true), window("main", "index.html", false),
                     window("later", "index.html", false)};
  bool setup_ran = false;
  AppBuilder builder;
  builder.setup([&](App&) {
    setup_ran = true;
    return Status{};
  });
  Result<int> code = run_gtk_app(builder, config_);
  ASSERT_FALSE(code);
  EXPECT_EQ(code.error(), "Failed to setup app: a window with the label `main` already exists");
  // The windows are created before the setup hook, so a failure there must keep the hook from
  // running.
  EXPECT_FALSE(setup_ran);
}

// The hook's error takes the same prefix as a failed window, and run_gtk_app returns with it
// instead of entering a normal run.
TEST_F(GtkAppTest, AFailingSetupHookEndsTheStart) {
  config_.windows = {window("main", "index.html", true)};
  AppBuilder builder;
  builder.setup([](App&) -> Status { return err("no tray"); });
  Result<int> code = run_gtk_app(builder, config_);
  ASSERT_FALSE(code);
  EXPECT_EQ(code.error(), "Failed to setup app: no tray");
}

// Each page says when it is ready and, as it goes (beforeunload: WebKit runs it when asked to
// close, while the page can still call), that it left (the notes window saves its
// pending edits that way); as slow.html it says so only after 300 ms of work (WebKit closes the
// view after 50 ms whether or not the page has answered), as hanging.html it never finishes going.
constexpr const char* kLeavingPage = R"(<!doctype html><html><body><script>
const ipc = window.__QUILLO_IPC__;
window.addEventListener('beforeunload', () => {
  if (location.pathname === '/slow.html') for (const end = Date.now() + 300; Date.now() < end;) {}
  ipc.invoke('left', { label: ipc.windowLabel });
  if (location.pathname === '/hanging.html') for (;;) {}
});
ipc.invoke('ready', { label: ipc.windowLabel });
</script></body></html>)";

// The two ways to end: a call to exit from the program, or SIGTERM raised in the process.
enum class Quit { Exit, Terminate };

// One row of the quit tests: how the program is ended, what the hidden window shows, and which
// labels must have reported leaving.
struct QuitCase {
  const char* name;
  Quit quit;
  // A key of the page table without its leading slash, as window definitions take it.
  const char* hidden_page;
  std::set<std::string> left;
};

// Adds the rows to the common fixture, so its display check and folders apply to each quit case as
// well.
class GtkAppQuitTest : public GtkAppTest, public ::testing::WithParamInterface<QuitCase> {};

// The main window shows the quick page in each row and the hidden one varies, so a slow or hanging
// page is tested beside one that leaves at once.
TEST_P(GtkAppQuitTest, EveryPageUnloadsBeforeTheProgramEnds) {
  const QuitCase& row = GetParam();
  // The same script is served under three paths and picks its behaviour from the path it was
  // loaded from.
  for (const char* page : {"/leaving.html", "/slow.html", "/hanging.html"}) pages_[page] = kLeavingPage;
  config_.windows = {window("main", "leaving.html", true), window("hidden", row.hidden_page, false)};
  std::set<std::string> ready, left;
  // Set once the run has returned, so that a leaving call handled after the end would be caught as
  // a failure.
  bool ended = false;
  AppBuilder builder;
  builder.setup([&](App& app) {
    end_after(app, 60s);
    return Status{};
  });
  builder.invoke_handler([&](CommandInvocation& call) {
    const std::string label = std::get<Json>(call.body).value("label", "");
    if (call.name == "left") {
      EXPECT_FALSE(ended);
      // A set counts labels and not calls, so the comparison at the end asks which windows
      // reported and not how often.
      left.insert(label);
    } else if (call.name == "ready") {
      ready.insert(label);
      // Quitting waits for both labels, because a page reports ready after it has registered its
      // beforeunload handler. Ending earlier could catch a page that has no handler yet.
      if (ready.size() == 2) {
        // SIGTERM would by default kill the process, so the test can get past this point only if
        // the running application catches the signal and ends in order.
        if (row.quit == Quit::Exit) call.app->exit(0);
        else std::raise(SIGTERM);
      }
    } else {
      return false;
    }
    call.responder->resolve(Json());
    return true;
  });

  Result<int> code = run_gtk_app(builder, config_);
  ended = true;
  ASSERT_TRUE(code) << code.error();
  // Being terminated counts as a normal end: the SIGTERM rows expect 0 just like the exit rows.
  EXPECT_EQ(*code, 0);
  // Compared for equality, so a window that stayed silent fails the case. The slow page has to be
  // waited for through its 300 ms of work for its label to be here.
  EXPECT_EQ(left, row.left);
}

// The generator at the end names each case after its row, giving names that end in /Exit or
// /Sigterm. GoogleTest wants these unique and made of letters, digits and underscores, so a new
// row's name must keep to that.
INSTANTIATE_TEST_SUITE_P(
    Quits, GtkAppQuitTest,
    ::testing::Values(QuitCase{"Exit", Quit::Exit, "leaving.html", {"main", "hidden"}},
                      QuitCase{"Sigterm", Quit::Terminate, "leaving.html", {"main", "hidden"}},
                      QuitCase{"APageSlowToUnload", Quit::Terminate, "slow.html", {"main", "hidden"}},
                      // A handler that never returns holds the end only to the unload bound; its
                      // call made before arrives.
                      QuitCase{"APageThatHangs", Quit::Exit, "hanging.html", {"main", "hidden"}}),
    [](const ::testing::TestParamInfo<QuitCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillo::framework::gtk
