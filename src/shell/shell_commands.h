// The main window's system commands: focus, taskbar button and launch at login.
#pragma once

#include "commands/command_table.h"

namespace quillo::shell {

commands::CommandRows shell_command_rows();

}  // namespace quillo::shell
