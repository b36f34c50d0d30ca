/*
 * Builds the command rows through which the shell's functions are called by name. Each row names
 * where it runs and where its parameters come from, and its lambda only forwards them and returns
 * the result.
 */
#include "shell/shell_commands.h"

#include "shell/login_items.h"
#include "shell/main_window.h"

namespace quillo::shell {

commands::CommandRows shell_command_rows() {
  using namespace commands;
  using framework::App;
  // Within a row the params entries line up with the lambda's parameters, so the two must be
  // changed together.
  return {
      command("focus_main", RunsOn::EventLoop, params(app()), [](App& app) { return focus_main(app); }),
      command("set_main_taskbar_visibility", RunsOn::EventLoop,
              params(app(), state<ShellState>(), arg<bool>("show")),
              [](App& app, ShellState& state, bool show) { return set_main_taskbar_visibility(app, state, show); }),
      command("set_launch_at_login", RunsOn::EventLoop, params(arg<bool>("enabled")),
              [](bool enabled) { return system_login_items().set_launch_at_login(enabled); }),
  };
}

}  // namespace quillo::shell
