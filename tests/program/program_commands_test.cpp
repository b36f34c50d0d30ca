// The rows of the program's own table, called through its dispatcher.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

#include "program/program_commands.h"
#include "context/app_context.h"
#include "program/app_state.h"
#include "framework/testing/testing_app.h"

namespace quillo::program {
namespace {

using commands::CommandRow;
using commands::RunsOn;

using framework::Bytes;
using framework::testing::TestingApp;

// Builds the app with the real dispatcher and the state the commands look up. State and product
// information are registered before the start, so they are in place when the first command is
// invoked.
std::shared_ptr<TestingApp> start_program_app() {
  framework::AppBuilder builder;
  program::manage_app_state(builder);
  context::ProductInfo product;
  // The version test depends on these numbers: they give the name "1.0.4" and the build code 104
  // that is used when no other is set.
  product.version = {1, 0, 4};
  builder.manage(std::make_shared<context::ProductInfo>(product));
  builder.invoke_handler([](framework::CommandInvocation& call) { return dispatch_command(call); });
  return TestingApp::start(builder, {}).first;
}

// Every command the pages may call, with where it runs: the eight long ones on the pool, the
// rest on the event loop. Rows come from every subsystem, so a merge can drop one.
TEST(ProgramCommands, TheTableHoldsEachCommandOnceWithItsMode) {
  // Eight of the notes commands run InOrder instead, while the three for the notes MCP settings
  // and open_notes_window stay on the event loop. A new command has to be entered here with its
  // mode, or the comparison fails.
  const std::map<std::string, RunsOn> expected = {
      {"get_local_version_info", RunsOn::EventLoop},
      {"mute_other_audio", RunsOn::EventLoop},
      {"restore_other_audio", RunsOn::EventLoop},
      {"list_input_devices", RunsOn::EventLoop},
      {"set_input_device", RunsOn::Task},
      {"prepare_native_audio", RunsOn::Task},
      {"start_native_recording", RunsOn::Task},
      {"stop_native_recording", RunsOn::Task},
      {"cancel_native_recording", RunsOn::Task},
      {"insert_text_to_focused", RunsOn::EventLoop},
      {"paste_text_to_focused", RunsOn::EventLoop},
      {"set_recent_transcription", RunsOn::EventLoop},
      {"show_overlay", RunsOn::EventLoop},
      {"hide_overlay", RunsOn::EventLoop},
      {"set_overlay_layout", RunsOn::EventLoop},
      {"set_overlay_hit_regions", RunsOn::EventLoop},
      {"set_toggle_shortcut", RunsOn::EventLoop},
      {"set_hold_record_shortcut", RunsOn::EventLoop},
      {"set_notes_shortcut", RunsOn::EventLoop},
      {"set_history_shortcut", RunsOn::EventLoop},
      {"set_polish_shortcut", RunsOn::EventLoop},
      {"set_paste_recent_shortcut", RunsOn::EventLoop},
      {"set_hide_for_hour_shortcut", RunsOn::EventLoop},
      {"register_esc_cancel", RunsOn::EventLoop},
      {"unregister_esc_cancel", RunsOn::EventLoop},
      {"gemini_generate_content", RunsOn::Task},
      {"send_support_request", RunsOn::Task},
      {"remote_control_fetch", RunsOn::Task},
      {"focus_main", RunsOn::EventLoop},
      {"set_launch_at_login", RunsOn::EventLoop},
      {"set_main_taskbar_visibility", RunsOn::EventLoop},
      {"open_accessibility_settings", RunsOn::EventLoop},
      {"check_accessibility_permission", RunsOn::EventLoop},
      {"request_accessibility_permission", RunsOn::EventLoop},
      {"open_notes_window", RunsOn::EventLoop},
      {"quillo_notes_list", RunsOn::InOrder},
      {"quillo_notes_read", RunsOn::InOrder},
      {"quillo_notes_create", RunsOn::InOrder},
      {"quillo_notes_update", RunsOn::InOrder},
      {"quillo_notes_search", RunsOn::InOrder},
      {"quillo_notes_save_all", RunsOn::InOrder},
      {"quillo_notes_revision", RunsOn::InOrder},
      {"quillo_notes_keep", RunsOn::InOrder},
      {"quillo_notes_mcp_info", RunsOn::EventLoop},
      {"quillo_notes_set_mcp_port", RunsOn::EventLoop},
      {"quillo_notes_set_mcp_read_write", RunsOn::EventLoop},
  };
  std::map<std::string, RunsOn> rows;
  // Collecting the rows in a map makes their order in the table irrelevant. Comparing whole maps
  // then finds a missing command, an unexpected one and a wrong mode alike.
  for (const CommandRow& row : program_command_table().rows()) rows.emplace(row.name, row.runs_on);
  EXPECT_EQ(rows, expected);
}

TEST(ProgramCommands, AccessibilityCommandsAnswerAtOnceInAnyOrder) {
  auto app = start_program_app();
  // The check command comes both before and after the others, to show that its answer does not
  // depend on a request having been made. The expected answers are JSON text, so "null" stands for
  // a command that returns nothing.
  const struct {
    const char* command;
    const char* answer;
  } calls[] = {
      {"request_accessibility_permission", "true"}, {"check_accessibility_permission", "true"},
      {"open_accessibility_settings", "null"},      {"check_accessibility_permission", "true"},
      {"request_accessibility_permission", "true"},
  };
  for (const auto& c : calls) {
    // The argument has no meaning to these commands; they have to answer the same with it present.
    auto settled = app->invoke(c.command, OrderedJson{{"unused", 1}});
    // An empty optional would mean that the call has not settled. The resolved flag is a separate
    // matter and tells success from a rejection.
    ASSERT_TRUE(settled.has_value()) << c.command;
    EXPECT_TRUE(settled->resolved);
    EXPECT_EQ(settled->value.dump(), c.answer) << c.command;
  }
  // The pages learn the result only from the answer: no event may be sent along with it.
  EXPECT_TRUE(app->events().empty());
}

TEST(ProgramCommands, VersionInformationInDeclaredKeyOrder) {
  auto app = start_program_app();
  // Without the variable the build code comes from the product version, here 104. "250" replaces
  // it, but " 250" is not trimmed and read as a number; the leading space makes the command fall
  // back to 104.
  const struct {
    const char* build_code;  // nullptr: not set
    const char* answer;
  } cases[] = {
      {nullptr, R"({"platform":"windows","versionName":"1.0.4","buildCode":104})"},
      {"250", R"({"platform":"windows","versionName":"1.0.4","buildCode":250})"},
      {" 250", R"({"platform":"windows","versionName":"1.0.4","buildCode":104})"},
  };
  for (const auto& c : cases) {
    // One app serves all three cases, so the variable has to be read at each call and not once at
    // the start. The environment belongs to the whole process, which is why the unset case removes
    // it explicitly.
    if (c.build_code) setenv("QUILLO_BUILD_CODE", c.build_code, 1);
    else unsetenv("QUILLO_BUILD_CODE");
    // Raw bytes instead of a JSON object as the payload: the command takes no arguments and must
    // not fail over their form.
    auto settled = app->invoke("get_local_version_info", Bytes{7});
    ASSERT_TRUE(settled.has_value());
    EXPECT_TRUE(settled->resolved);
    // The comparison is made on the dumped text because that also fixes the order of the keys,
    // which comparing parsed objects might not.
    EXPECT_EQ(settled->value.dump(), c.answer);
  }
  // Keeps the last value from reaching later tests in the same process.
  unsetenv("QUILLO_BUILD_CODE");
}

}  // namespace
}  // namespace quillo::program
