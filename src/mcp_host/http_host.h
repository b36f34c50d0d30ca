// The desktop program's MCP host: HTTP/1.1 on 127.0.0.1, one request per connection, written
// on plain sockets because its request reading follows rules of its own (the fixed spellings of
// Content-Length, the trailing space after each path, the header limit).
//
// Routes: POST /mcp carries one JSON-RPC message (200 with the response, 202 for a
// notification); GET /health answers {"ok":true}; OPTIONS answers 204; GET /mcp answers 405,
// as MCP's HTTP transport expects of a server without an event stream; everything else 404.
// A request with an Origin header other than the pages' own is refused with 403 before it is
// read further; only the pages' own origin gets the cross-origin lines.
//
// One listener thread accepts; each connection is served on a short-lived thread of its own,
// at most max_connections at once (further ones wait in the listen queue).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "framework/framework.h"
#include "notes_file/store.h"

namespace quillo::mcp_host {

inline constexpr std::size_t kMaxHeaderBytes = 131072;

struct HttpHostOptions {
  std::string page_origin;                        // the one Origin that is answered
  notes_file::StoreChangedEmitter store_changed;  // raised by the write tools; empty for none
  std::size_t max_body_bytes = 16 * 1024 * 1024;
  // From the accept to the end of the request; the same bound applies to each write.
  std::chrono::milliseconds receive_time_limit = std::chrono::seconds(30);
  std::size_t max_connections = 64;
  // Where the host's standard-error lines go (one line each, without its line feed).
  std::function<void(const std::string&)> report_line;
};

// A bound and listening TCP socket on 127.0.0.1, closed with the object.
class HttpListener {
 public:
  HttpListener(int fd, std::uint16_t port) : fd_(fd), port_(port) {}
  HttpListener(HttpListener&& other) noexcept : fd_(other.fd_), port_(other.port_) { other.fd_ = -1; }
  HttpListener& operator=(HttpListener&&) = delete;
  ~HttpListener();

  int fd() const { return fd_; }
  std::uint16_t port() const { return port_; }  // the bound port, also when 0 was asked for

 private:
  int fd_;
  std::uint16_t port_;
};

// The error is the operating system's text.
Result<HttpListener> bind_mcp_listener(std::uint16_t port);

// Accepts for ever, serving each connection on a detached thread of its own.
[[noreturn]] void serve_mcp_listener(HttpListener listener, HttpHostOptions options);

// The listener thread's body: the port from effective_mcp_port, read once; a failed bind
// reports "Quillo Notes MCP HTTP server was not started on port {port}: {error}" and returns.
void run_mcp_http_listener(HttpHostOptions options);

// Serves the one request of an accepted socket and closes it; a failure is reported as
// "Quillo Notes MCP request failed: {error}". Never throws.
void serve_mcp_http_connection(int fd, const HttpHostOptions& options);

// Called by the setup hook: starts the listener thread with the pages' origin and the
// application's change event, and returns at once.
void start_mcp_http_host(framework::App& app);

}  // namespace quillo::mcp_host
