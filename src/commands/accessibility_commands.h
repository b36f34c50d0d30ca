// The three accessibility-permission commands. This platform needs no permission to type into
// other applications, so they answer at once: permission granted, nothing to open.
#pragma once

#include "commands/command_table.h"

namespace quillo::commands {

CommandRows accessibility_command_rows();

}  // namespace quillo::commands
