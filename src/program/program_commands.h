// The program's command table and its dispatcher, installed as the framework's command handler.
#pragma once

#include "commands/command_table.h"
#include "commands/task_pool.h"
#include "framework/framework.h"

namespace quillo::program {

using commands::CommandTable;
using commands::TaskPool;

const CommandTable& program_command_table();

// The blocking pool of the task commands; lives until the process ends.
TaskPool& program_task_pool();

// The program's command handler: program_command_table() on program_task_pool().
bool dispatch_command(framework::CommandInvocation& invocation);

}  // namespace quillo::program
