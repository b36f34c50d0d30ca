// The program's own road to another application, on the X11 desktop: the recent transcription
// set through the command table, then the body the paste-recent shortcut's release runs, into a
// zenity entry activated by openbox, with xclip's text on the clipboard before and after.
#include <gtest/gtest.h>

#include "program/program_commands.h"
#include "program/app_state.h"
#include "framework/testing/testing_app.h"
#include "insertion/recent_transcription.h"
#include "platform/x11/x11_desktop.h"
// Last: Xlib's macros (None, Status) would break the headers above.
#include "x_session.h"

namespace quillo::platform::x11 {
namespace {

using namespace quillo::testing_x11;

TEST(X11InsertionRoad, PasteRecentDeliversTheRecordedTranscriptionAndGivesTheClipboardBack) {
  XSession session;
  session.start_window_manager();
  auto desktop = X11Desktop::connect(session.name().c_str());
  ASSERT_TRUE(desktop);

  framework::AppBuilder builder;
  builder.invoke_handler([](framework::CommandInvocation& call) { return program::dispatch_command(call); });
  auto app = framework::testing::TestingApp::start(builder, {}).first;
  auto state = std::make_shared<program::AppState>();
  program::manage_app_state(app->state(), state);
  app->state().manage(LinuxDesktop::platform_of(desktop));

  const std::string transcription = "  Grüße aus 東京 👋, \"quoted\" & tabbed\there  ";
  auto settled = app->invoke("set_recent_transcription", framework::Json{{"text", transcription}});
  ASSERT_TRUE(settled && settled->resolved);

  auto xclip = session.xclip_holding("the user's own clipboard");
  Child zenity({"zenity", "--entry", "--title=quillo-road"}, session.name());
  Window target = session.wait_for_window("quillo-road");
  ASSERT_NE(target, 0u);
  ASSERT_TRUE(wait_for([&] { return desktop->foreground_window() == target; })) << "openbox activates zenity";

  std::vector<std::string> log;
  insertion::paste_recent_thread(app, [&](std::string_view line) { log.emplace_back(line); });
  const KeyInput enter[] = {{0x0D, 0, 0}, {0x0D, 0, kKeyUpFlag}};
  desktop->send_input(enter);

  EXPECT_EQ(zenity.read_output(), transcription + "\n");
  EXPECT_EQ(session.xclip_output(), "the user's own clipboard");
  EXPECT_EQ(state->foreground.last_foreground_window.read().value_or(std::nullopt), std::optional<NativeWindowHandle>(target));
  ASSERT_FALSE(log.empty());
  for (const std::string& line : log) EXPECT_EQ(line.find("Grüße"), std::string::npos) << line;
  EXPECT_NE(std::find(log.begin(), log.end(), "[insert] paste_text_to_focused_inner returned Ok"), log.end());
}

}  // namespace
}  // namespace quillo::platform::x11
