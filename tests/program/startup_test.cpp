/*
 * Exercises start-up in pieces: the asset server for the program's own scheme, the assembled
 * application builder, the order and exit codes of run_startup, and the thread on which the
 * context is built. The run_startup tests fill a StartupSteps with lambdas for migration, context
 * building and the application loop, so they see the order of the steps and what passes between
 * them without starting an application. The builder test goes the other way: it lets the setup
 * hook run inside a test application and reads the state, windows and debug log that result. That
 * log is shared with other processes, so it is compared by count and lower bound.
 */
#include "program/startup.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "context/analytics_frame.h"
#include "context/services.h"
#include "program/app_state.h"
#include "core/debug_log.h"
#include "program/setup.h"
#include "program/stack_thread.h"
#include "framework/gtk/gtk_app.h"
#include "framework/testing/testing_app.h"

namespace quillo::program {
namespace {

using framework::Service;
using framework::testing::TestingApp;

// Counts the lines that equal kStartupDebugLine as a whole. If the log does not exist yet, the
// first getline fails and the count is 0, so a before-and-after comparison also works on a fresh
// machine.
int startup_lines_in_debug_log() {
  std::ifstream file(core::kDebugLogPath);
  int count = 0;
  for (std::string line; std::getline(file, line);)
    if (line == kStartupDebugLine) ++count;
  return count;
}

// The labels are what the test later looks windows up by. Main keeps the default visibility of a
// WindowSpec, while overlay and notes are set to start hidden.
std::vector<framework::WindowSpec> three_windows() {
  std::vector<framework::WindowSpec> windows(3);
  windows[0].label = "main";
  windows[1].label = "overlay";
  windows[1].visible = false;
  windows[2].label = "notes";
  windows[2].visible = false;
  return windows;
}

// The program's scheme as start-up serves it, from the embedded web build: the analytics frame's
// origin answers with the frame's files under the frame's policy (an overridden analytics address
// added to it alone), the pages' origin with the pages and never the frame's files.
TEST(ProgramAssetServer, ServesTheFrameOriginAndThePagesOriginEachFromTheirOwnFiles) {
  // The policy is read from a context built on the same table, so the page checks below run
  // against the configured policy and not against a copy kept in the test.
  const context::AssetTable& table = context::embedded_asset_table();
  const std::string configured = context::build_app_context(table).config.security.content_security_policy;
  std::ostringstream lines;
  const std::map<std::string, std::string> environment{{"QUILLO_ANALYTICS_BASE_URL", "http://127.0.0.1:4999"}};
  // The lookup reads a map in place of the process environment. It returns nullptr for a name the
  // map lacks, so the analytics address is the one override. The c_str pointer stays valid because
  // the map is const and outlives the call.
  const framework::ServiceAddresses addresses = framework::resolve_service_addresses(
      context::builtin_service_defaults(),
      [&](const char* name) -> const char* {
        auto found = environment.find(name);
        return found == environment.end() ? nullptr : found->second.c_str();
      },
      lines);
  auto serve = program_asset_server(table, configured, addresses, framework::gtk::kPageOrigin);
  auto text = [](const context::ServedAsset& served) { return std::string(served.bytes.begin(), served.bytes.end()); };

  Result<context::ServedAsset> frame = serve("quillo://analytics.localhost/");
  ASSERT_TRUE(frame) << frame.error();
  EXPECT_NE(text(*frame).find("<title>Quillo analytics</title>"), std::string::npos);
  // Compared as a whole, so an extra, missing or reordered source fails. The overridden address
  // appears under connect-src and img-src but not under script-src.
  EXPECT_EQ(frame->content_security_policy,
            "default-src 'none'; script-src 'self' https://www.googletagmanager.com; "
            "connect-src https://www.google-analytics.com https://region1.google-analytics.com "
            "https://firebaseinstallations.googleapis.com http://127.0.0.1:4999; "
            "img-src https://www.google-analytics.com https://region1.google-analytics.com http://127.0.0.1:4999; "
            "frame-ancestors quillo://localhost");
  // The script's path is taken from the served HTML and not written out here, so the test holds
  // whatever name the web build gives the file.
  const std::size_t script = text(*frame).find("src=\"/assets/");
  ASSERT_NE(script, std::string::npos);
  // The text src=" is five characters long, so script + 5 is the path's leading slash, and the
  // next quote ends it. With src="/assets/a.js" found at 10, the path starts at 15, the quote is
  // at 27 and the length is 27 - 5 - 10 = 12.
  const std::string script_path = text(*frame).substr(script + 5, text(*frame).find('"', script + 5) - script - 5);
  Result<context::ServedAsset> frame_script = serve("quillo://analytics.localhost" + script_path);
  ASSERT_TRUE(frame_script) << script_path;
  EXPECT_EQ(frame_script->content_type, "text/javascript");
  // The refusals differ in kind: a page asked of the analytics origin is an answer with status
  // 404, while a frame file asked of the pages' origin is a failed Result with no asset in it.
  EXPECT_EQ(serve("quillo://analytics.localhost/notes.html")->status, 404);
  EXPECT_FALSE(serve("quillo://localhost/analytics-frame/index.html"));
  EXPECT_FALSE(serve("quillo://localhost/analytics-frame" + script_path));

  Result<context::ServedAsset> page = serve("quillo://localhost/");
  ASSERT_TRUE(page);
  EXPECT_NE(text(*page).find("<div id=\"root\">"), std::string::npos);
  // The policy is optional, so it is asserted before the lines below dereference it.
  ASSERT_TRUE(page->content_security_policy);
  EXPECT_NE(page->content_security_policy->find("frame-src 'self' https://www.youtube-nocookie.com https://www.youtube.com "
                                                "quillo://analytics.localhost;"),
            std::string::npos);
  // The pages may embed the analytics origin but must not gain the sources it loads from: neither
  // the overridden address nor the hosts listed next may appear in their policy.
  EXPECT_EQ(page->content_security_policy->find("127.0.0.1:4999"), std::string::npos);
  for (const char* host : {"googletagmanager.com", "google-analytics.com", "firebaseinstallations.googleapis.com"})
    EXPECT_EQ(page->content_security_policy->find(host), std::string::npos) << host;
}

TEST(AssembleAppBuilder, ServicesStateAndHandlersAsStartUpInstallsThem) {
  framework::AppBuilder builder = assemble_app_builder();
  // Vectors are compared, so the order in which the services were added counts as well as which
  // ones they are.
  EXPECT_EQ(builder.services(), (std::vector<Service>{Service::FileAccess, Service::Dialogs, Service::Shell,
                                                      Service::SingleInstance, Service::GlobalShortcuts}));
  // Taken before the start, because the setup hook writes its line while TestingApp::start runs.
  int lines_before = startup_lines_in_debug_log();
  auto [app, started] = TestingApp::start(builder, three_windows());
  ASSERT_TRUE(started) << started.error();
  // Other processes may append to the shared log meanwhile; the hook's own steps are counted
  // exactly in the setup hook's tests.
  EXPECT_GE(startup_lines_in_debug_log(), lines_before + 1) << "the setup hook wrote its line";

  // Both lookups are asserted before a field is read, since state that the builder did not manage
  // cannot be dereferenced.
  auto slots = app->state().try_get<shortcuts::ShortcutSlots>();
  auto shell = app->state().try_get<shell::ShellState>();
  ASSERT_TRUE(slots && shell);
  EXPECT_EQ(slots->toggle_shortcut.read(), (shortcuts::ToggleSlot{shortcuts::kInitialToggleShortcut.binding, true}))
      << "the setup hook registered the default toggle";
  EXPECT_EQ(shell->show_main_in_taskbar.read(), true);

  // The program's dispatcher answers the calls.
  auto permission = app->invoke("check_accessibility_permission", framework::Json::object());
  ASSERT_TRUE(permission);
  EXPECT_EQ(permission->value, framework::Json(true));
  // No handler answers this spelling. The result is nullopt, an absent answer, and so differs from
  // the permission call above, which yields a value.
  EXPECT_EQ(app->invoke("Focus_main", framework::Json::object()), std::nullopt);

  // Close-to-hide of main; the other windows close.
  ASSERT_TRUE(app->window("main")->close());
  // Closing reports success for main and for notes alike, so the lookup afterwards is what tells
  // hiding from closing: main is still found but not visible, notes is no longer found.
  ASSERT_TRUE(app->window("main"));
  EXPECT_FALSE(app->window("main")->visible);
  ASSERT_TRUE(app->window("notes")->close());
  EXPECT_FALSE(app->window("notes"));

  // A second start raises main.
  app->second_start({"quillo", "--ignored"}, "/");
  EXPECT_TRUE(app->window("main")->visible);
}

// Makes StartupSteps that log their names in steps and return prepared results. The lambdas
// capture this, so the Recorder must stay in place and outlive the steps made from it.
struct Recorder {
  std::vector<std::string> steps;
  StartupSteps make(Result<context::AppContext> context, Result<int> outcome) {
    StartupSteps s;
    s.migrate = [this] { steps.push_back("migrate"); };
    s.build_context = [this, context]() mutable {
      steps.push_back("context");
      return context;
    };
    s.run_app = [this, outcome](const framework::AppBuilder& builder, const context::AppContext&) {
      // The recorded text depends on the builder having a setup hook, so comparing steps also
      // shows that run_startup passed on the assembled builder and not an empty one.
      steps.push_back(builder.setup_hook() ? "run with the assembled builder" : "run without a setup hook");
      return outcome;
    };
    return s;
  }
};

TEST(RunStartup, ExitCodesAndMessages) {
  struct Case {
    const char* name;
    Result<context::AppContext> context;
    Result<int> outcome;
    int code;
    std::string message;
    std::vector<std::string> steps;
  };
  // The order of a run that reaches the application. Rows with a failed context expect the first
  // two steps alone, because the application must not run without a context.
  const std::vector<std::string> all = {"migrate", "context", "run with the assembled builder"};
  // The third column is what run_app returns, the fourth what run_startup makes of it. A loop that
  // ends with 4 gives 4 and prints nothing. A failed context gives 101 and its own text with a
  // newline. A failed run also gives 101, but its text follows "error while running the
  // application: ".
  Case cases[] = {
      {"quit", context::AppContext{}, 0, 0, "", all},
      {"loop ended with a code", context::AppContext{}, 4, 4, "", all},
      {"context failed", err("the application context failed during its creation: boom"), 0, 101,
       "the application context failed during its creation: boom\n", {"migrate", "context"}},
      {"thread refused", err("unable to create thread with 8MiB stack: Resource temporarily unavailable"), 0, 101,
       "unable to create thread with 8MiB stack: Resource temporarily unavailable\n", {"migrate", "context"}},
      {"setup failed", context::AppContext{}, err("Failed to setup app: no tray"), 101,
       "error while running the application: Failed to setup app: no tray\n", all},
  };
  for (const Case& c : cases) {
    Recorder recorder;
    std::ostringstream errors;
    EXPECT_EQ(run_startup(recorder.make(c.context, c.outcome), errors), c.code) << c.name;
    EXPECT_EQ(errors.str(), c.message) << c.name;
    EXPECT_EQ(recorder.steps, c.steps) << c.name;
  }
}

TEST(RunStartup, HandsTheConfiguredVersionToTheApplication) {
  context::AppContext built;
  built.product.version = {2, 13, 7};
  std::shared_ptr<context::ProductInfo> managed;
  StartupSteps steps;
  steps.migrate = [] {};
  steps.build_context = [&]() -> Result<context::AppContext> { return built; };
  // Looks into the builder where the application loop would run. The managed state goes into a
  // local store, and the shared pointer taken from it keeps the ProductInfo alive after the store
  // is gone.
  steps.run_app = [&](const framework::AppBuilder& builder, const context::AppContext&) -> Result<int> {
    framework::StateStore store;
    builder.apply_managed_state(store);
    managed = store.try_get<context::ProductInfo>();
    return 0;
  };
  std::ostringstream errors;
  EXPECT_EQ(run_startup(steps, errors), 0);
  ASSERT_TRUE(managed);
  EXPECT_EQ(managed->version.to_string(), "2.13.7");
}

TEST(BuildContextOnOwnThread, RunsOnAnotherThreadWithAnEightMebibyteStack) {
  // Captured by reference: the lambda fills builder and stack on the new thread, and the
  // expectations read them after the call has returned the finished context.
  std::thread::id caller = std::this_thread::get_id(), builder;
  std::size_t stack = 0;
  auto built = build_context_on_own_thread([&] {
    builder = std::this_thread::get_id();
    pthread_attr_t attributes;
    // This GNU extension fills the attribute object from the running thread, so the size read is
    // the one in force. The object has to be destroyed afterwards.
    pthread_getattr_np(pthread_self(), &attributes);
    pthread_attr_getstacksize(&attributes, &stack);
    pthread_attr_destroy(&attributes);
    context::AppContext context;
    context.config.identifier = "built";
    return context;
  });
  ASSERT_TRUE(built) << built.error();
  EXPECT_EQ(built->config.identifier, "built");
  EXPECT_NE(builder, caller);
  // A lower bound, because the system may give a thread more stack than was asked for.
  EXPECT_GE(stack, kContextThreadStack);
}

TEST(BuildContextOnOwnThread, AFailureWhileBuildingIsReported) {
  // The exception starts on the new thread, where leaving it uncaught would end the process
  // through std::terminate. It has to reach the caller as an error that carries its text.
  auto built = build_context_on_own_thread([]() -> context::AppContext { throw std::runtime_error("boom"); });
  ASSERT_FALSE(built);
  EXPECT_EQ(built.error(), "the application context failed during its creation: boom");
}

TEST(RunOnThreadWithStack, AThreadTheSystemRefusesIsAnError) {
  bool ran = false;
  // One byte is below the smallest stack that pthreads accepts, hence "Invalid argument". The
  // message counts whole mebibytes, so 1 byte reads as 0MiB.
  Status started = run_on_thread_with_stack(1, [&] { ran = true; });
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), "unable to create thread with 0MiB stack: Invalid argument");
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace quillo::program
