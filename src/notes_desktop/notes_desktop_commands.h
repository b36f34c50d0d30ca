// The notes commands of the desktop program: the store operations and the notes window, as rows
// of the command table.
#pragma once

#include "commands/command_table.h"

namespace quillo::notes_desktop {

commands::CommandRows notes_desktop_command_rows();

}  // namespace quillo::notes_desktop
