/*
 * Keeps the outcome of the host's bind behind a mutex, so one thread can record it while others
 * read it as JSON; until an outcome is recorded, the state is "starting" with port 0.
 */
#include "mcp_host/host_status.h"

#include <cerrno>
#include <random>

namespace quillo::mcp_host {
namespace {

// Four 32-bit draws make 32 hex digits, each word's lowest four bits first: 0x1234abcd becomes
// "dcba4321".
std::string random_instance() {
  std::random_device source;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  for (int word = 0; word < 4; ++word) {
    std::uint32_t bits = source();
    for (int digit = 0; digit < 8; ++digit, bits >>= 4) text.push_back(kHex[bits & 0xf]);
  }
  return text;
}

const char* state_name(HostBindState state) {
  switch (state) {
    case HostBindState::Listening: return "listening";
    case HostBindState::PortHeld: return "port-held";
    case HostBindState::NotStarted: return "not-started";
    case HostBindState::Starting: break;
  }
  return "starting";
}

}  // namespace

McpHostStatus::McpHostStatus() : instance_(random_instance()) {}

void McpHostStatus::bound(std::uint16_t port) {
  std::lock_guard lock(mutex_);
  // Replacing the whole record also clears the error text of an earlier failure.
  bind_ = HostBind{HostBindState::Listening, port, {}};
}

void McpHostStatus::bind_failed(std::uint16_t port, int error_code, std::string error) {
  std::lock_guard lock(mutex_);
  // Any code but EADDRINUSE, 0 included, counts as not started.
  bind_ = HostBind{error_code == EADDRINUSE ? HostBindState::PortHeld : HostBindState::NotStarted, port, std::move(error)};
}

HostBind McpHostStatus::bind() const {
  std::lock_guard lock(mutex_);
  return bind_;
}

void to_json(OrderedJson& json, const McpHostStatus& status) {
  // One copy taken under the lock, so state, port and error belong to the same outcome.
  HostBind bind = status.bind();
  json = OrderedJson{{"state", state_name(bind.state)}, {"port", bind.port}, {"instance", status.instance()}};
  if (bind.state == HostBindState::PortHeld || bind.state == HostBindState::NotStarted) json["error"] = bind.error;
}

}  // namespace quillo::mcp_host
