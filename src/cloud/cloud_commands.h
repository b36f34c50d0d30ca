// The command rows of the cloud requests; all three run as tasks.
#pragma once

#include "commands/command_table.h"

namespace quillo::cloud {

commands::CommandRows cloud_command_rows();

}  // namespace quillo::cloud
