// The main window's life: a close request hides it, a second start of the program raises it.
#pragma once

#include <string>
#include <vector>

#include "framework/framework.h"

namespace quillo::shell {

// Shows, unminimizes and focuses the main window, each result ignored; nothing without one.
void raise_main_window(framework::App& app);

// Window-event handler: a close request of the window `main` is refused and the window hidden;
// every other event is left alone.
void on_main_window_event(framework::Window& window, framework::WindowEvent& event);

// Single-instance callback: raises the main window; the second start's arguments and working
// folder are not used.
void on_second_instance(framework::App& app, std::vector<std::string> args, std::string cwd);

}  // namespace quillo::shell
