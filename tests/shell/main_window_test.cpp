/*
 * Checks how the main window answers a close request and a second launch of the program. The
 * handler under test is installed on the app builder, so a close made on a test window passes
 * through it before the window goes away. The in-memory windows record the operations asked of
 * them, and the tests read those lists to see which steps ran and in what order. Only the window
 * labelled "main" gets special treatment.
 */
#include "shell/main_window.h"

#include <gtest/gtest.h>

#include "framework/testing/testing_app.h"

namespace quillo::shell {
namespace {

using framework::WindowEvent;
using framework::WindowEventKind;
using framework::WindowSpec;
using framework::testing::TestingApp;
using framework::testing::TestingWindow;

// Starts an app with one window per label, otherwise at default settings, and with the event
// handler already in place.
std::shared_ptr<TestingApp> app_with(std::initializer_list<const char*> labels) {
  framework::AppBuilder builder;
  builder.on_window_event(on_main_window_event);
  std::vector<WindowSpec> windows;
  for (const char* label : labels) {
    WindowSpec spec;
    spec.label = label;
    windows.push_back(spec);
  }
  auto [app, started] = TestingApp::start(builder, windows);
  EXPECT_TRUE(started);
  return app;
}

TEST(OnMainWindowEvent, ACloseRequestOfMainHidesItInstead) {
  auto app = app_with({"main"});
  auto main = app->window("main");
  ASSERT_TRUE(main->close());
  EXPECT_EQ(app->window("main"), main) << "main stays";
  EXPECT_FALSE(main->visible);
  EXPECT_EQ(main->calls(), (std::vector<std::string>{"close", "hide"}));

  // A failing hide is ignored; the close is still refused.
  main->visible = true;
  main->fail("hide", "cannot hide");
  ASSERT_TRUE(main->close());
  EXPECT_EQ(app->window("main"), main);
}

TEST(OnMainWindowEvent, LeavesEverythingElseAlone) {
  // "Main" differs from the handled label only in case, which pins the comparison as
  // case-sensitive.
  auto app = app_with({"main", "notes", "Main"});
  for (const char* label : {"notes", "Main"}) {
    ASSERT_TRUE(app->window(label)->close());
    EXPECT_FALSE(app->window(label)) << label << " closes normally";
  }
  for (WindowEventKind kind : {WindowEventKind::Destroyed, WindowEventKind::Focused, WindowEventKind::Unfocused,
                               WindowEventKind::Moved, WindowEventKind::Resized}) {
    // The event goes straight to the handler, not through the window, so any recorded call would
    // be the handler's own.
    WindowEvent event(kind);
    on_main_window_event(*app->window("main"), event);
    EXPECT_FALSE(event.close_prevented());
  }
  EXPECT_TRUE(app->window("main")->calls().empty());
}

TEST(OnSecondInstance, RaisesMainQuietly) {
  auto app = app_with({"main"});
  auto main = app->window("main");
  main->visible = false;
  main->minimized = true;
  on_second_instance(*app, {"quillo", "--anything"}, "/somewhere");
  EXPECT_EQ(main->calls(), (std::vector<std::string>{"show", "unminimize", "set_focus"}));
  EXPECT_TRUE(main->visible);
  EXPECT_FALSE(main->minimized);
  EXPECT_TRUE(main->focused);

  // Every step is tried even when the ones before it fail.
  main->fail("show", "no");
  main->fail("unminimize", "no");
  main->fail("set_focus", "no");
  on_second_instance(*app, {}, "");
  // The list keeps growing over both launches: three calls from the first and three from the
  // second.
  EXPECT_EQ(main->calls().size(), 6u);
}

TEST(OnSecondInstance, DoesNothingWithoutAMainWindow) {
  auto app = app_with({"notes"});
  on_second_instance(*app, {}, "");
  EXPECT_TRUE(app->window("notes")->calls().empty());
}

}  // namespace
}  // namespace quillo::shell
