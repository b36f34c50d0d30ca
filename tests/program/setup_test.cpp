// The setup hook's order and failures: stand-in audio controller and MCP server, the real tray
// and default shortcuts over the in-memory framework.
#include "program/setup.h"

#include <gtest/gtest.h>

#include <sstream>

#include "program/app_state.h"
#include "framework/testing/testing_app.h"
#include "shell/tray.h"
#include "audio/audio_state.h"

namespace quillo::program {
namespace {

using framework::testing::TestingApp;

// What one start leaves behind. The app is kept alive here so that its tray, shortcuts and events
// can be examined after the hook has finished.
struct SetupRun {
  std::vector<std::string> debug_lines;
  std::vector<std::string> steps;
  std::string errors;
  Status outcome;
  std::shared_ptr<TestingApp> app;
};

// Starts an app with the three windows whose setup hook runs the given steps.
SetupRun start(bool audio_available, const char* failing_tray_step, bool shortcuts_held) {
  // The steps below write into this object by reference. That works because the hook runs inside
  // TestingApp::start, before this function returns.
  SetupRun run;
  auto errors = std::make_shared<std::ostringstream>();
  // Begins with the program's real steps and replaces the debug output, audio and MCP ones. The
  // tray step is wrapped, so the real one still runs.
  SetupSteps steps = program_setup_steps();
  steps.write_debug_line = [&run](std::string_view line) { run.debug_lines.emplace_back(line); };
  steps.init_audio = [&run, audio_available](framework::App&) {
    run.steps.push_back("audio");
    return audio_available;
  };
  steps.start_mcp_host = [&run](framework::App&) { run.steps.push_back("mcp"); };
  // The real step is copied out before the member is overwritten; the wrapper could not reach it
  // afterwards.
  auto build_tray = steps.build_tray;
  steps.build_tray = [&run, build_tray, failing_tray_step, shortcuts_held](framework::App& app) {
    // Recorded before the tray is built, so "tray" is in the list of steps even when building it
    // fails.
    run.steps.push_back("tray");
    auto& testing = static_cast<TestingApp&>(app);
    // The failures are planted here because the app exists by now, while the tray has not been
    // built and the default shortcuts have not been registered.
    if (failing_tray_step) testing.testing_tray().fail(failing_tray_step, "no tray: " + std::string(failing_tray_step));
    if (shortcuts_held) testing.testing_hotkeys().hold_elsewhere(shortcuts::to_key_chord({shortcuts::kNoModifier, shortcuts::ShortcutKey::F6}));
    return build_tray(app);
  };
  framework::AppBuilder builder;
  builder.add_service(framework::Service::GlobalShortcuts);
  manage_app_state(builder);
  // The hook holds its own share of the error stream, so the stream lives as long as the hook
  // does.
  builder.setup([steps, errors](framework::App& app) { return run_setup(app, steps, *errors); });
  std::vector<framework::WindowSpec> windows(3);
  windows[0].label = "main";
  windows[1].label = "overlay";
  windows[2].label = "notes";
  auto [app, outcome] = TestingApp::start(builder, windows);
  run.app = app;
  run.outcome = outcome;
  run.errors = errors->str();
  return run;
}

TEST(SetupHook, StepsInOrderAndEachFailureAsReported) {
  // Failures fall into two kinds. Missing audio or a shortcut held elsewhere only writes a line
  // and the start succeeds; with F6 taken, 6 of the 7 shortcuts are still registered. A failing
  // tray step ends the hook with that step's error, and no shortcut is registered.
  const struct {
    const char* what;
    bool audio;
    const char* failing_tray_step;
    bool shortcuts_held;
    std::string outcome;
    std::string errors;
    std::size_t registered;
  } cases[] = {
      {"a normal start", true, nullptr, false, "ok", "", 7},
      {"no microphone", false, nullptr, false, "ok", "Failed to initialize audio state\n", 7},
      {"F6 held elsewhere", true, nullptr, true, "ok",
       "Failed to register hold-to-record shortcut (the shortcut F6 is already in use by another program)\n", 6},
      {"the first menu item fails", true, "create_menu_item", false, "no tray: create_menu_item", "", 0},
      {"the menu fails", false, "create_menu", false, "no tray: create_menu", "Failed to initialize audio state\n", 0},
      {"the icon fails", true, "build_tray", false, "no tray: build_tray", "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetupRun run = start(c.audio, c.failing_tray_step, c.shortcuts_held);
    EXPECT_EQ(run.debug_lines, std::vector<std::string>{kStartupDebugLine}) << "the debug line is written in every case";
    EXPECT_EQ(run.outcome ? "ok" : run.outcome.error(), c.outcome);
    EXPECT_EQ(run.steps, (std::vector<std::string>{"audio", "mcp", "tray"})) << "audio and MCP run before the tray";
    EXPECT_EQ(run.errors, c.errors);
    EXPECT_EQ(run.app->testing_hotkeys().registered().size(), c.registered);
    // The tray counts as built only when no step failed, so a partly made menu must not be
    // reported as a tray.
    EXPECT_EQ(run.app->testing_tray().built().has_value(), c.failing_tray_step == nullptr);
    EXPECT_TRUE(run.app->events().empty()) << "the hook sends no event";
  }
}

TEST(SetupHook, TheProgramsAudioStepAddsTheControllerOnlyWhenThereIsOne) {
  // Whether this machine has a microphone decides which of the two this is; either way the
  // hook goes on and the tray and shortcuts are set up.
  auto app = TestingApp::create();
  // No builder is involved here: the state goes straight into the app's store, and run_setup is
  // called by hand below instead of as a hook.
  manage_app_state(app->state());
  std::ostringstream errors;
  // None of the steps is replaced this time. The result has to be a success even on a machine
  // without a microphone.
  ASSERT_TRUE(run_setup(*app, program_setup_steps(), errors));
  // The audio state in the store is the sign that a controller was created, and the expected error
  // text follows from it. Store and message therefore have to agree, whichever case applies.
  bool has_audio = app->state().try_get<audio::AudioState>() != nullptr;
  EXPECT_EQ(errors.str(), has_audio ? "" : "Failed to initialize audio state\n");
  EXPECT_TRUE(app->testing_tray().built());
  EXPECT_EQ(app->testing_hotkeys().registered().size(), 7u);
}

}  // namespace
}  // namespace quillo::program
