// The desktop program's MCP host: HTTP/1.1 on 127.0.0.1, one request per connection, written
// on plain sockets (loopback_socket.h: POSIX or Winsock) because its request reading follows rules of its own (the fixed spellings of
// Content-Length, the trailing space after each path, the header limit).
//
// Routes: POST /mcp carries one JSON-RPC message (200 with the response, 202 for a
// notification); GET /health answers {"ok":true}; OPTIONS answers 204; GET /mcp answers 405,
// as MCP's HTTP transport expects of a server without an event stream; everything else 404.
// A request whose Host is not 127.0.0.1, localhost or [::1] with the listener's port (none, or
// several, included) gets 421; then one with an Origin header other than the pages' own, with
// several Origin lines or a malformed one is refused with 403, before it is read further; only
// the pages' own origin gets the cross-origin lines.
//
// Only processes of the user running the host are served: a connection from another user's
// process is closed before its request is read (see peer_user.h).
//
// One listener thread accepts; each connection is served on a thread of its own: one of the few
// that wait for the next connection after serving theirs, or a new one when none waits.
// Slow peers never hold the host: the request head must arrive within head_time_limit of the
// accept, and when max_connections are open the listener sheds the connection that has waited
// longest for its head (failing that, the oldest still sending its body, then the oldest whose
// answer its peer is slow to read), once it has had half a second to get going; it waits only
// until one qualifies, or while every connection is being handled.
// Request bodies held at once are bounded by body_budget_bytes, what parsing them takes
// (measured before anything is built) by parse_budget_bytes, and the memory of large ones is
// handed back to the system once none is held. Failure lines are limited to one per
// failure_report_interval, the next one counting those left out.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/result.h"
#include "framework/framework.h"
#include "mcp_host/host_status.h"
#include "mcp_host/loopback_socket.h"
#include "notes_file/store.h"

namespace quillo::mcp_host {

inline constexpr std::size_t kMaxHeaderBytes = 131072;

struct HttpHostOptions {
  std::string page_origin;                        // the one Origin that is answered
  notes_file::StoreChangedEmitter store_changed;  // raised by the write tools; empty for none
  // This run's identity, named in every answer (and shown to the pages' origin), and where the
  // listener records its bind; none for neither.
  std::shared_ptr<McpHostStatus> status;
  std::size_t max_body_bytes = 16 * 1024 * 1024;
  // From the accept to the end of the request; the same bound applies to each write.
  std::chrono::milliseconds receive_time_limit = std::chrono::seconds(30);
  // From the accept to the end of the header block.
  std::chrono::milliseconds head_time_limit = std::chrono::seconds(10);
  std::size_t max_connections = 256;
  // Request bodies held at once across connections; a body waits for room.
  std::size_t body_budget_bytes = 64 * 1024 * 1024;
  // What parsing them takes (measure_json_text) at once; a body waits for room, and one whose
  // parse would not fit the whole is refused. Room for a body of the largest size made of one
  // string, which parsing may take thirteen times over.
  std::size_t parse_budget_bytes = 256 * 1024 * 1024;
  std::chrono::milliseconds failure_report_interval = std::chrono::seconds(1);
  // Where the host's standard-error lines go (one line each, without its line feed).
  std::function<void(const std::string&)> report_line;
  // Whether an accepted connection comes from a process of our user (peer_user.h when empty).
  std::function<Result<bool>(net::Socket)> peer_is_same_user;
};

// A bound and listening TCP socket on 127.0.0.1, closed with the object.
class HttpListener {
 public:
  HttpListener(net::Socket socket, std::uint16_t port) : socket_(socket), port_(port) {}
  HttpListener(HttpListener&& other) noexcept : socket_(other.socket_), port_(other.port_) {
    other.socket_ = net::kNoSocket;
  }
  HttpListener& operator=(HttpListener&&) = delete;
  ~HttpListener();

  net::Socket socket() const { return socket_; }
  std::uint16_t port() const { return port_; }  // the bound port, also when 0 was asked for

 private:
  net::Socket socket_;
  std::uint16_t port_;
};

// The error is the operating system's text; error_code, when given, gets its number.
Result<HttpListener> bind_mcp_listener(std::uint16_t port, int* error_code = nullptr);

// Accepts for ever, serving each connection on a detached thread of its own; a failure of a
// connection is reported as "Quillo Notes MCP request failed: {error}".
[[noreturn]] void serve_mcp_listener(HttpListener listener, HttpHostOptions options);

// The listener thread's body: the port from effective_mcp_port, read once; a failed bind
// reports "Quillo Notes MCP HTTP server was not started on port {port}: {error}" and returns.
// The outcome goes to options.status.
void run_mcp_http_listener(HttpHostOptions options);

// Called by the setup hook: starts the listener thread with the pages' origin, the
// application's change event and the managed McpHostStatus (made and managed here when there
// is none), and returns at once.
void start_mcp_http_host(framework::App& app);

}  // namespace quillo::mcp_host
