// The rows of the program's own table, called through its dispatcher.
#include <gtest/gtest.h>

#include <cstdlib>

#include "commands/program_commands.h"
#include "context/app_context.h"
#include "core/app_state.h"
#include "framework/testing/testing_app.h"

namespace quillo::commands {
namespace {

using framework::Bytes;
using framework::testing::TestingApp;

// Whatever the commands need from the app has to be given to the builder before the app starts. Of
// ProductInfo only the version is filled in; the fallback build code 104 expected below belongs to
// this 1.0.4.
std::shared_ptr<TestingApp> start_program_app() {
  framework::AppBuilder builder;
  builder.manage(std::make_shared<core::AppState>());
  context::ProductInfo product;
  product.version = {1, 0, 4};
  builder.manage(std::make_shared<context::ProductInfo>(product));
  builder.invoke_handler([](framework::CommandInvocation& call) { return dispatch_command(call); });
  return TestingApp::start(builder, {}).first;
}

// The check and the request are made again after the settings call, so an answer that depended on
// earlier calls would show. The argument object carries a key named unused, which must not make
// the calls fail.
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

TEST(ProgramCommands, VersionInformationInDeclaredKeyOrder) {
  auto app = start_program_app();
  const struct {
    const char* build_code;  // nullptr: not set
    const char* answer;
  } cases[] = {
      {nullptr, R"({"platform":"windows","versionName":"1.0.4","buildCode":104})"},
      {"250", R"({"platform":"windows","versionName":"1.0.4","buildCode":250})"},
      {" 250", R"({"platform":"windows","versionName":"1.0.4","buildCode":104})"},
  };
  for (const auto& c : cases) {
    // Each case sets or clears the variable itself, so neither the outer environment nor the case
    // before decides the result. The text 250 gives 250; with a blank in front it is refused and
    // the code falls back to 104.
    if (c.build_code) setenv("QUILLO_BUILD_CODE", c.build_code, 1);
    else unsetenv("QUILLO_BUILD_CODE");
    // The body is raw bytes instead of JSON, and the command must answer all the same.
    auto settled = app->invoke("get_local_version_info", Bytes{7});
    ASSERT_TRUE(settled.has_value());
    EXPECT_TRUE(settled->resolved);
    EXPECT_EQ(settled->value.dump(), c.answer);
  }
  unsetenv("QUILLO_BUILD_CODE");
}

}  // namespace
}  // namespace quillo::commands
