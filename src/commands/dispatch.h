// Runs a page's call of a program command: finds the row by name, decodes the arguments, runs
// the body on the event-loop thread or on the blocking pool, and answers the call once.
#pragma once

#include "commands/command_table.h"
#include "commands/task_pool.h"
#include "framework/framework.h"

namespace quillo::commands {

// False when the name is no command of the table: nothing is answered then (the bridge rejects
// the call as not found). Otherwise the call is answered, by a task command from its task.
// Called on the event-loop thread; a task command takes the invocation over.
bool dispatch_command(const CommandTable& table, TaskPool& pool, framework::CommandInvocation& invocation);

// Settles the call with a row's outcome: the answer, or the sentence as a JSON string.
void answer(const framework::CommandInvocation& invocation, Result<OrderedJson> outcome);

}  // namespace quillo::commands
