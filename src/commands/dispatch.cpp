#include "commands/dispatch.h"

#include <exception>

namespace quillo::commands {

namespace {

// A body that throws (out of memory, a library's exception) must not take the process down or
// leave the page waiting: the call is rejected with the exception's text instead.
Result<OrderedJson> run_row_guarded(const CommandRow& row, const framework::CommandInvocation& invocation,
                                    TaskPool& pool) {
  try {
    return row.run(CallArguments(invocation, pool));
  } catch (const std::exception& failure) {
    return err(failure.what());
  } catch (...) {
    return err("command " + invocation.name + " failed");
  }
}

}  // namespace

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
    answer(invocation, run_row_guarded(*row, invocation, pool));
    return true;
  }
  auto run = [row, &pool, invocation = std::move(invocation)] {
    answer(invocation, run_row_guarded(*row, invocation, pool));
  };
  if (row->runs_on == RunsOn::InOrder) pool.submit_in_order(std::move(run));
  else pool.submit(std::move(run));
  return true;
}

}  // namespace quillo::commands
