// focus_main and set_main_taskbar_visibility, through the command table as the page calls them.
#include <gtest/gtest.h>

#include "program/program_commands.h"
#include "shell/shell_state.h"
#include "framework/testing/testing_app.h"

namespace quillo::shell {
namespace {

using framework::Json;
using framework::testing::TestingApp;

// An app whose commands go through the program's own dispatch_command. The state is shared with
// the app, so a test can read, or break, what a command stores.
struct Fixture {
  std::shared_ptr<ShellState> state = std::make_shared<ShellState>();
  std::shared_ptr<TestingApp> app;

  // Without main the app starts with no windows at all, which is how the tests reach the
  // missing-window path of the commands.
  explicit Fixture(bool with_main = true) {
    framework::AppBuilder builder;
    builder.manage(state).invoke_handler(program::dispatch_command);
    std::vector<framework::WindowSpec> windows;
    if (with_main) {
      windows.emplace_back();
      windows.back().label = "main";
    }
    auto [started_app, started] = TestingApp::start(builder, windows);
    EXPECT_TRUE(started);
    app = started_app;
  }
  // Flattens an answer to one string: "not found" when invoke gives none, the JSON text of the
  // value when resolved, so a command without a result reads as null, and otherwise the reason
  // after "rejected: ". The reason has to be a JSON string, since it is read as one.
  std::string call(const std::string& name, Json args = Json::object()) {
    auto settled = app->invoke(name, std::move(args));
    if (!settled) return "not found";
    return settled->resolved ? settled->value.dump() : "rejected: " + settled->value.get<std::string>();
  }
};

TEST(FocusMain, RaisesAndReportsTheFirstFailingStep) {
  const struct {
    const char* what;
    bool minimized;
    const char* failing;  // the window operation made to fail, or null
    std::string answer;
    std::vector<std::string> calls;
  } cases[] = {
      {"visible", false, nullptr, "null", {"show", "is_minimized", "set_focus"}},
      {"minimized", true, nullptr, "null", {"show", "is_minimized", "unminimize", "set_focus"}},
      {"show fails", true, "show", "rejected: no show", {"show"}},
      {"the question fails: as not minimized", true, "is_minimized", "null", {"show", "is_minimized", "set_focus"}},
      {"unminimize fails", true, "unminimize", "rejected: no unminimize", {"show", "is_minimized", "unminimize"}},
      {"focus fails", false, "set_focus", "rejected: no set_focus", {"show", "is_minimized", "set_focus"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new app for each row keeps recorded calls and planted failures from carrying over.
    Fixture f;
    auto main = f.app->window("main");
    main->minimized = c.minimized;
    // The planted text names the operation, so a failing show must come back as "rejected: no
    // show".
    if (c.failing) main->fail(c.failing, std::string("no ") + c.failing);
    EXPECT_EQ(f.call("focus_main"), c.answer);
    // The list shows where the command stopped: a failed show or unminimize ends it before
    // set_focus, while a failed is_minimized only drops the unminimize step.
    EXPECT_EQ(main->calls(), c.calls);
  }
  EXPECT_EQ(Fixture(false).call("focus_main"), "null") << "no main window is no error";
}

TEST(SetMainTaskbarVisibility, StoresTheFlagAndSetsTheWindow) {
  Fixture f;
  auto main = f.app->window("main");
  EXPECT_EQ(f.call("set_main_taskbar_visibility", {{"show", false}}), "null");
  // The window property is the inverse of the argument: show false means skip_taskbar true.
  EXPECT_TRUE(main->skip_taskbar);
  EXPECT_EQ(f.state->show_main_in_taskbar.read(), false);
  EXPECT_EQ(f.call("set_main_taskbar_visibility", {{"show", true}}), "null");
  EXPECT_FALSE(main->skip_taskbar);

  main->fail("set_skip_taskbar", "no taskbar");
  EXPECT_EQ(f.call("set_main_taskbar_visibility", {{"show", false}}), "rejected: no taskbar");
  // The last successful call stored true, so reading false here proves the flag was written
  // although the window call failed.
  EXPECT_EQ(f.state->show_main_in_taskbar.read(), false) << "stored before the window is asked";
  main->clear_failures();

  // A broken flag lock is passed over; the window still changes.
  f.state->show_main_in_taskbar.break_lock();
  EXPECT_EQ(f.call("set_main_taskbar_visibility", {{"show", true}}), "null");
  EXPECT_FALSE(main->skip_taskbar);

  EXPECT_EQ(f.call("set_main_taskbar_visibility", {{"show", "yes"}}),
            "rejected: invalid args `show` for command `set_main_taskbar_visibility`: invalid type: string \"yes\", "
            "expected a boolean");
  EXPECT_EQ(Fixture(false).call("set_main_taskbar_visibility", {{"show", false}}), "null");
}

TEST(SetLaunchAtLogin, WritesTheAutostartEntryOfThisPlatform) {
  // The test environment gives a throw-away XDG_CONFIG_HOME.
  const char* config = std::getenv("XDG_CONFIG_HOME");
  // The command creates and deletes a real file, so the test runs only when the directory lies
  // under /tmp/ and never touches the autostart folder of the person running it.
  if (!config || !std::string(config).starts_with("/tmp/")) GTEST_SKIP() << "needs a throw-away XDG_CONFIG_HOME";
  Fixture f;
  std::filesystem::path entry = std::filesystem::path(config) / "autostart" / "quillo.desktop";
  EXPECT_EQ(f.call("set_launch_at_login", {{"enabled", true}}), "null");
  EXPECT_TRUE(std::filesystem::exists(entry));
  EXPECT_EQ(f.call("set_launch_at_login", {{"enabled", false}}), "null");
  EXPECT_FALSE(std::filesystem::exists(entry));
}

}  // namespace
}  // namespace quillo::shell
