// The rows of the program's own table, called through its dispatcher.
#include <gtest/gtest.h>

#include "commands/program_commands.h"
#include "core/app_state.h"
#include "framework/testing/testing_app.h"

namespace quillo::commands {
namespace {

using framework::testing::TestingApp;

std::shared_ptr<TestingApp> start_program_app() {
  framework::AppBuilder builder;
  builder.manage(std::make_shared<core::AppState>());
  builder.invoke_handler([](framework::CommandInvocation& call) { return dispatch_command(call); });
  return TestingApp::start(builder, {}).first;
}

TEST(ProgramCommands, AccessibilityCommandsAnswerAtOnceInAnyOrder) {
  auto app = start_program_app();
  const struct {
    const char* command;
    const char* answer;
  } calls[] = {
      {"request_accessibility_permission", "true"}, {"check_accessibility_permission", "true"},
      {"open_accessibility_settings", "null"},      {"check_accessibility_permission", "true"},
      {"request_accessibility_permission", "true"},
  };
  for (const auto& c : calls) {
    auto settled = app->invoke(c.command, OrderedJson{{"unused", 1}});
    ASSERT_TRUE(settled.has_value()) << c.command;
    EXPECT_TRUE(settled->resolved);
    EXPECT_EQ(settled->value.dump(), c.answer) << c.command;
  }
  EXPECT_TRUE(app->events().empty());
}

}  // namespace
}  // namespace quillo::commands
