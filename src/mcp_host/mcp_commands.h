// The notes window's three MCP commands as rows of the command table.
#pragma once

#include "commands/command_table.h"

namespace quillo::mcp_host {

commands::CommandRows mcp_command_rows();

}  // namespace quillo::mcp_host
