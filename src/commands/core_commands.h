// The application core's own command: the version information the pages read.
#pragma once

#include "commands/command_table.h"

namespace quillo::commands {

// get_local_version_info: the version of the built-in configuration, which start-up manages as
// the application's context::ProductInfo.
CommandRows core_command_rows();

}  // namespace quillo::commands
