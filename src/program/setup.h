// The setup hook: runs once on the event-loop thread when the windows exist, and brings up what
// lives for the whole run, in this order: the debug line, the audio controller, the MCP server,
// the tray, the default shortcuts.
#pragma once

#include <functional>
#include <ostream>
#include <string_view>

#include "core/result.h"
#include "framework/framework.h"

namespace quillo::program {

inline constexpr const char* kStartupDebugLine = "[startup] ax_trusted_at_launch=true";
inline constexpr const char* kAudioStateFailed = "Failed to initialize audio state";

// The hook's steps; tests put their own in.
struct SetupSteps {
  // Appends one line to the debug log.
  std::function<void(std::string_view)> write_debug_line;
  // Builds the audio controller and adds it to the managed state; false when there is none.
  std::function<bool(framework::App&)> init_audio;
  // Starts the MCP server's thread and returns at once.
  std::function<void(framework::App&)> start_mcp_host;
  std::function<Status(framework::App&)> build_tray;
  std::function<void(framework::App&, std::ostream& errors)> register_default_shortcuts;
};

SetupSteps program_setup_steps();

// Every step but the tray is best effort (a missing audio controller costs one line on
// `errors`); a tray failure ends the hook with its error, before the shortcuts.
Status run_setup(framework::App& app, const SetupSteps& steps, std::ostream& errors);

// run_setup with the program's steps, reporting on standard error.
Status setup_app(framework::App& app);

}  // namespace quillo::program
