/*
 * Builds the three command rows, each tying a command name and its typed parameters to a thin
 * lambda that forwards the call, and marks all of them to run on the event loop.
 */
#include "mcp_host/mcp_commands.h"

#include "mcp_host/connection_info.h"

namespace quillo::mcp_host {

commands::CommandRows mcp_command_rows() {
  using namespace commands;
  return {
      command("quillo_notes_mcp_info", RunsOn::EventLoop, params(app()),
              [](framework::App& app) {
                // The host status is looked up on each call, not once when the rows are built.
                return build_mcp_info(find_sidecar_path(), app.state().try_get<McpHostStatus>());
              }),
      command("quillo_notes_set_mcp_port", RunsOn::EventLoop, params(arg<std::uint16_t>("port")),
              [](std::uint16_t port) { return set_mcp_port(port); }),
      command("quillo_notes_set_mcp_read_write", RunsOn::EventLoop, params(arg<bool>("enabled")),
              [](bool enabled) { return set_mcp_read_write(enabled); }),
  };
}

}  // namespace quillo::mcp_host
