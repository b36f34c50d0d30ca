#include "commands/dispatch.h"

namespace quillo::commands {

void answer(const framework::CommandInvocation& invocation, Result<OrderedJson> outcome) {
  if (outcome) {
    invocation.responder->resolve(std::move(outcome).value());
  } else {
    invocation.responder->reject(OrderedJson(outcome.error()));
  }
}

bool dispatch_command(const CommandTable& table, TaskPool& pool, framework::CommandInvocation& invocation) {
  const CommandRow* row = table.find(invocation.name);
  if (!row) return false;
  if (row->runs_on == RunsOn::EventLoop) {
    answer(invocation, row->run(CallArguments(invocation)));
    return true;
  }
  pool.submit([run = row->run, invocation = std::move(invocation)] { answer(invocation, run(CallArguments(invocation))); });
  return true;
}

}  // namespace quillo::commands
