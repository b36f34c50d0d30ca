// Raw sockets for the HTTP host tests: a host on a free port of 127.0.0.1 with its standard-
// error lines captured, and a client that sends exact bytes and reads the answer to the end.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "mcp_host/http_host.h"

namespace quillo::mcp_host::testing {

inline constexpr const char* kOwnOrigin = "quillo://localhost";

class CapturedLines {
 public:
  void add(const std::string& line) {
    {
      std::lock_guard lock(mutex_);
      lines_.push_back(line);
    }
    added_.notify_all();
  }
  // Waits until some line contains the text.
  bool wait_for(std::string_view text, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    std::unique_lock lock(mutex_);
    return added_.wait_for(lock, limit, [&] {
      for (const auto& line : lines_)
        if (line.find(text) != std::string::npos) return true;
      return false;
    });
  }
  std::vector<std::string> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable added_;
  std::vector<std::string> lines_;
};

// Starts a host on a free port; it serves until the test process ends.
inline std::uint16_t start_host(HttpHostOptions options, const std::shared_ptr<CapturedLines>& lines) {
  if (options.page_origin.empty()) options.page_origin = kOwnOrigin;
  options.report_line = [lines](const std::string& line) { lines->add(line); };
  auto listener = bind_mcp_listener(0);
  if (!listener) return 0;
  std::uint16_t port = listener->port();
  std::thread([listener = std::make_shared<HttpListener>(std::move(listener).value()), options]() mutable {
    serve_mcp_listener(std::move(*listener), std::move(options));
  }).detach();
  return port;
}

class Client {
 public:
  explicit Client(std::uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    int on = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  }
  ~Client() { close(); }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  bool connected() const { return connected_; }
  int fd() const { return fd_; }

  bool send(std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t count = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (count <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(count));
    }
    return true;
  }
  void half_close() { ::shutdown(fd_, SHUT_WR); }

  // Everything until the host closes, or until the limit passes.
  std::string read_to_end(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::string bytes;
    auto until = std::chrono::steady_clock::now() + limit;
    char chunk[65536];
    while (true) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd waiting{fd_, POLLIN, 0};
      if (::poll(&waiting, 1, static_cast<int>(left.count())) <= 0) break;
      ssize_t count = ::recv(fd_, chunk, sizeof chunk, 0);
      if (count <= 0) {
        closed_by_host_ = count == 0;
        break;
      }
      bytes.append(chunk, static_cast<std::size_t>(count));
    }
    return bytes;
  }
  bool closed_by_host() const { return closed_by_host_; }

  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
  bool connected_ = false;
  bool closed_by_host_ = false;
};

// One whole exchange: the request's bytes, optionally the sending side closed, the answer.
inline std::string http_exchange(std::uint16_t port, std::string_view request, bool half_close = false) {
  Client client(port);
  if (!client.connected() || !client.send(request)) return "<no connection>";
  if (half_close) client.half_close();
  return client.read_to_end();
}

// The Host line a client of the host on this port writes.
inline std::string host_line(std::uint16_t port) { return "Host: 127.0.0.1:" + std::to_string(port) + "\r\n"; }

// The request line, the Host line, the other header lines (each ending in CR LF), a blank line
// and the body.
inline std::string request(std::uint16_t port, std::string_view line, std::string_view headers = "",
                           std::string_view body = "") {
  return std::string(line) + "\r\n" + host_line(port) + std::string(headers) + "\r\n" + std::string(body);
}

inline std::string post(std::uint16_t port, std::string_view body, std::string_view extra_headers = "") {
  return request(port, "POST /mcp HTTP/1.1",
                 "Content-Type: application/json\r\n" + std::string(extra_headers) +
                     "Content-Length: " + std::to_string(body.size()) + "\r\n",
                 body);
}

inline std::string answer(std::string_view status, std::string_view type, std::string_view body,
                          std::string_view extra = "") {
  return "HTTP/1.1 " + std::string(status) + "\r\nContent-Type: " + std::string(type) +
         "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + std::string(extra) +
         "Connection: close\r\n\r\n" + std::string(body);
}

inline std::string cross_origin_lines(std::string_view origin = kOwnOrigin) {
  return "Access-Control-Allow-Origin: " + std::string(origin) +
         "\r\nAccess-Control-Allow-Headers: content-type, mcp-protocol-version"
         "\r\nAccess-Control-Allow-Methods: GET, POST, OPTIONS\r\n";
}

}  // namespace quillo::mcp_host::testing
