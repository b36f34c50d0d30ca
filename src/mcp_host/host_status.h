// How this run's loopback MCP host came up, for the notes window's status line: an identity of
// this run that every answer of the host carries, so the page tells its own host from another
// program answering on the port, and the outcome of the host's bind. The identity only names
// the run; it opens nothing.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "core/json.h"

namespace quillo::mcp_host {

inline constexpr const char* kInstanceHeader = "X-Quillo-Instance";

enum class HostBindState { Starting, Listening, PortHeld, NotStarted };

struct HostBind {
  HostBindState state = HostBindState::Starting;
  std::uint16_t port = 0;
  std::string error;  // the operating system's text of a failed bind
};

class McpHostStatus {
 public:
  McpHostStatus();  // with a new random identity
  explicit McpHostStatus(std::string instance) : instance_(std::move(instance)) {}

  const std::string& instance() const { return instance_; }
  void bound(std::uint16_t port);
  // error_code: the system's error number; "address in use" means another program holds the port.
  void bind_failed(std::uint16_t port, int error_code, std::string error);
  HostBind bind() const;

 private:
  const std::string instance_;
  mutable std::mutex mutex_;
  HostBind bind_;
};

// {"state": "starting" | "listening" | "port-held" | "not-started", "port", "instance", "error"
// (after a failed bind)}, for the panel through the connection information.
void to_json(OrderedJson& json, const McpHostStatus& status);

}  // namespace quillo::mcp_host
