// The shortcut commands of the pages: the seven setters and the Esc cancel pair.
#pragma once

#include "commands/command_table.h"

namespace quillo::shortcuts {

commands::CommandRows shortcut_command_rows();

}  // namespace quillo::shortcuts
