// The native road of a page call, without a webview: the access check, the framework's window
// operations and the program's commands, as the bridge routes them.
#include <gtest/gtest.h>

#include "access/bridge_access.h"
#include "program/program_commands.h"
#include "program/app_state.h"
#include "framework/bridge.h"
#include "framework/testing/testing_app.h"
#include "framework/window_operations.h"

namespace quillo {
namespace {

using framework::Json;
using framework::testing::TestingApp;

// Sends page calls through route_page_call against a TestingApp and checks both the answers and
// the effects on the windows. SetUp registers the state, commands, access table and window
// operations on a builder, then copies the resulting handlers into routes_. The call helper wraps
// a name and arguments in a PageCall with a fresh Recorder, which keeps the last answer as a pair:
// true for resolved or false for rejected, and the JSON. Windows keep their state between calls of
// one test, so a test can make several calls and look at the windows afterwards.
class Recorder : public framework::Responder {
 public:
  void resolve(Json value) override { outcome = {true, std::move(value)}; }
  void reject(Json reason) override { outcome = {false, std::move(reason)}; }
  // Empty until an answer arrives, which lets call tell a missing answer from a null one.
  std::optional<std::pair<bool, Json>> outcome;
};

// GoogleTest builds a new fixture for each test, so window changes and injected failures do not
// carry over.
class BridgeRoutesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    framework::AppBuilder builder;
    program::manage_app_state(builder);
    builder.invoke_handler(program::dispatch_command);
    access::install_access_table(builder, access::builtin_access_table());
    framework::add_window_operations(builder);
    // Read after all registrations above, because routes_ takes what the builder holds at this
    // point and the builder itself ends with SetUp.
    routes_.access_check = builder.access_check();
    routes_.operations = builder.framework_operations();
    routes_.commands = builder.command_handler();
    for (const char* label : {"main", "notes", "overlay"}) {
      framework::WindowSpec spec;
      spec.label = label;
      spec.visible = true;
      // A fatal failure in SetUp also keeps the test body from running, so the tests can rely on
      // all three windows being there.
      ASSERT_TRUE(app_->create_window(spec).ok());
    }
  }

  // Expects the answer before route_page_call returns, as nothing here runs an event loop. The
  // own_origin argument sets both the page address and the flag, so the two agree.
  std::pair<bool, Json> call(const std::string& name, Json args, const std::string& window, bool own_origin = true) {
    auto recorder = std::make_shared<Recorder>();
    framework::PageCall page_call{name, std::move(args), window,
                                  own_origin ? "quillo://localhost/index.html" : "https://elsewhere.example/",
                                  own_origin, recorder};
    framework::route_page_call(app_, std::move(page_call), routes_);
    EXPECT_TRUE(recorder->outcome.has_value()) << name;
    // After a missing answer the test goes on with a rejected "no answer", so callers can still
    // unpack the pair.
    return recorder->outcome.value_or(std::make_pair(false, Json("no answer")));
  }

  std::shared_ptr<TestingApp> app_ = TestingApp::create();
  framework::BridgeRoutes routes_;
};

TEST_F(BridgeRoutesTest, AnswersEachCallOrRefusesIt) {
  // The rows run in order against the same windows, and the checks after the loop rely on what
  // they leave behind. is_maximized for main, for example, must come before the maximize row to
  // answer false.
  const struct {
    const char* name;
    const char* args;
    const char* window;
    bool own_origin;
    bool resolved;
    const char* answer;  // JSON text
  } cases[] = {
      {"check_accessibility_permission", "{}", "overlay", true, true, "true"},
      {"check_accessibility_permission", "{}", "main", false, false,
       R"("Command check_accessibility_permission not allowed by ACL")"},
      {"Focus_main", "{}", "main", true, false, R"("Command Focus_main not found")"},
      {"plugin:window|close", "{}", "main", true, false, R"("Command plugin:window|close not allowed by ACL")"},
      {"plugin:window|set_focus", "{}", "main", false, false, R"("Command plugin:window|set_focus not allowed by ACL")"},
      {"plugin:fs|read_text_file", R"({"path":"/etc/passwd"})", "notes", true, false, R"("forbidden path: /etc/passwd")"},
      {"plugin:fs|write_text_file", R"({"path":"/tmp/x","data":"x"})", "notes", true, false,
       R"("Command plugin:fs|write_text_file not allowed by ACL")"},
      // Granted, but not an operation this framework offers.
      {"plugin:menu|new", "{}", "main", true, false, R"("Command plugin:menu|new not found")"},
      {"plugin:window|is_maximized", "{}", "main", true, true, "false"},
      {"plugin:window|set_always_on_top", "{}", "notes", true, false,
       R"("invalid args `value` for command `plugin:window|set_always_on_top`: expected a boolean")"},
      {"plugin:window|set_always_on_top", R"({"value":true})", "notes", true, true, "null"},
      {"plugin:window|maximize", "{}", "main", true, true, "null"},
      {"plugin:window|internal_toggle_maximize", "{}", "overlay", true, true, "null"},
      {"plugin:window|minimize", "{}", "notes", true, true, "null"},
      {"plugin:window|hide", "{}", "overlay", true, true, "null"},
      {"plugin:window|start_dragging", "{}", "main", true, true, "null"},
  };
  for (const auto& c : cases) {
    auto [resolved, answer] = call(c.name, Json::parse(c.args), c.window, c.own_origin);
    EXPECT_EQ(resolved, c.resolved) << c.name << " from " << c.window;
    // Compares the dumped JSON text, so a string answer is expected with its quotes and an
    // operation without a result as null.
    EXPECT_EQ(answer.dump(), c.answer) << c.name << " from " << c.window;
  }
  // Each operation acted on the calling page's own window only.
  EXPECT_TRUE(app_->window("notes")->always_on_top);
  EXPECT_TRUE(app_->window("notes")->minimized);
  // The windows were created visible, so this is the effect of the hide row; main stays visible
  // below.
  EXPECT_FALSE(app_->window("overlay")->visible);
  // The toggle started from a window that was not maximized, so one call leaves it maximized.
  EXPECT_TRUE(app_->window("overlay")->maximized);
  EXPECT_TRUE(app_->window("main")->maximized);
  EXPECT_TRUE(app_->window("main")->visible);
  // The refused calls from main, such as close and set_focus, leave no trace here: the three
  // permitted ones appear alone, in table order.
  EXPECT_EQ(app_->window("main")->calls(), (std::vector<std::string>{"is_maximized", "maximize", "start_dragging"}));
}

TEST_F(BridgeRoutesTest, PassesAWindowOperationsFailureOn) {
  // Makes the window's own operation fail, so the call passes the access check and the error comes
  // from further down the road.
  app_->window("main")->fail("is_maximized", "the window manager did not answer");
  auto [resolved, answer] = call("plugin:window|is_maximized", Json::object(), "main");
  EXPECT_FALSE(resolved);
  // The text reaches the page as it was given, without a prefix naming the command.
  EXPECT_EQ(answer, Json("the window manager did not answer"));
}

TEST(ShellMayOpen, OpensMailTelephoneAndWebAddressesOnly) {
  const std::pair<const char*, bool> cases[] = {
      {"mailto:support@example.com", true}, {"tel:+15551234", true},    {"http://example.com", true},
      {"https://example.com/a?b", true},    {"HTTPS://EXAMPLE.COM", true}, {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},       {"ftp://example.com", false}, {"https:example.com", false},
      {"/usr/bin/xterm", false},            {"", false},                 {"smb://host/share", false},
  };
  for (const auto& [url, allowed] : cases) EXPECT_EQ(framework::shell_may_open(url), allowed) << url;
}

}  // namespace
}  // namespace quillo
