// The main window's life: a close request hides it, a second start of the program raises it.
#pragma once

#include <string>
#include <vector>

#include "core/result.h"
#include "framework/framework.h"
#include "shell/shell_state.h"

namespace quillo::shell {

// Shows, unminimizes and focuses the main window, each result ignored; nothing without one.
void raise_main_window(framework::App& app);

// Shows the main window, unminimizes it when it is minimized and focuses it; the first failing
// step's error ends it (a failing question whether it is minimized counts as not minimized).
// No main window is no error.
Status focus_main(framework::App& app);

// Stores the flag (skipped under a broken lock), then gives the main window a taskbar button or
// takes it away; only that window operation's failure is reported.
Status set_main_taskbar_visibility(framework::App& app, ShellState& state, bool show);

// Window-event handler: a close request of the window `main` is refused and the window hidden;
// every other event is left alone.
void on_main_window_event(framework::Window& window, framework::WindowEvent& event);

// Single-instance callback: raises the main window; the second start's arguments and working
// folder are not used.
void on_second_instance(framework::App& app, std::vector<std::string> args, std::string cwd);

}  // namespace quillo::shell
