// Raw sockets for the HTTP host tests: a host on a free port of 127.0.0.1 with its standard-
// error lines captured (in this process, or another program's), and a client that sends exact
// bytes and reads the answer to the end.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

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

// The tests' host may be another program: QUILLO_MCP_HOST_UNDER_TEST names a build of
// mcp_http_test_host (one ending in ".exe" is started through Wine: QUILLO_WINE, else "wine"),
// started for each test with its options as arguments, over the notes folder of the test's
// environment; its standard-error lines are the host's lines.
inline const char* host_program_under_test() { return std::getenv("QUILLO_MCP_HOST_UNDER_TEST"); }

class HostProgram {
 public:
  HostProgram(const HttpHostOptions& options, const std::shared_ptr<CapturedLines>& lines) {
    const std::string program = host_program_under_test();
    std::vector<std::string> words;
    const bool windows = program.ends_with(".exe");
    if (windows) words.push_back(std::getenv("QUILLO_WINE") ? std::getenv("QUILLO_WINE") : "wine");
    words.insert(words.end(), {program, "--free-port", "--page-origin",
                               options.page_origin.empty() ? kOwnOrigin : options.page_origin});
    // Wine's TCP table names no owner of a connection, so the Windows peer check would refuse
    // every client there (see mcp_http_test_host.cpp).
    if (windows) words.insert(words.end(), {"--peers", "any"});
    auto option = [&](const char* name, std::uint64_t value) {
      words.insert(words.end(), {name, std::to_string(value)});
    };
    if (options.status) words.insert(words.end(), {"--instance", options.status->instance()});
    option("--max-connections", options.max_connections);
    option("--max-body-bytes", options.max_body_bytes);
    option("--body-budget-bytes", options.body_budget_bytes);
    option("--parse-budget-bytes", options.parse_budget_bytes);
    option("--receive-ms", options.receive_time_limit.count());
    option("--head-ms", options.head_time_limit.count());
    option("--failure-interval-ms", options.failure_report_interval.count());
    std::vector<char*> arguments;
    for (std::string& word : words) arguments.push_back(word.data());
    arguments.push_back(nullptr);
    int out[2], errors[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(errors, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    ::posix_spawn_file_actions_adddup2(&actions, errors[1], 2);
    const bool started = ::posix_spawnp(&pid_, arguments[0], &actions, nullptr, arguments.data(), environ) == 0;
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(errors[1]);
    if (!started) pid_ = -1;
    // Its first line names its port; Wine may take a while to start on a loaded machine.
    std::string first;
    for (char c; started && first.find('\n') == std::string::npos;) {
      pollfd waiting{out[0], POLLIN, 0};
      if (::poll(&waiting, 1, 120000) <= 0 || ::read(out[0], &c, 1) != 1) break;
      first.push_back(c);
    }
    ::close(out[0]);
    if (first.starts_with("port ")) port_ = static_cast<std::uint16_t>(std::stoul(first.substr(5)));
    reader_ = std::thread([fd = errors[0], lines, stop = stop_] {
      std::string line;
      for (char chunk[4096]; !*stop;) {
        pollfd waiting{fd, POLLIN, 0};
        if (::poll(&waiting, 1, 100) <= 0) continue;
        ssize_t count = ::read(fd, chunk, sizeof chunk);
        if (count <= 0) break;
        for (ssize_t i = 0; i < count; ++i) {
          if (chunk[i] == '\r') continue;
          if (chunk[i] != '\n') {
            line.push_back(chunk[i]);
            continue;
          }
          // The host's own lines; what else the program writes (Wine's notes) goes on to ours.
          if (line.starts_with("Quillo ")) lines->add(line);
          else std::fprintf(stderr, "%s\n", line.c_str());
          line.clear();
        }
      }
      ::close(fd);
    });
  }
  ~HostProgram() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    *stop_ = true;
    if (reader_.joinable()) reader_.join();
  }
  HostProgram(const HostProgram&) = delete;
  HostProgram& operator=(const HostProgram&) = delete;

  std::uint16_t port() const { return port_; }

 private:
  pid_t pid_ = -1;
  std::uint16_t port_ = 0;
  std::shared_ptr<std::atomic<bool>> stop_ = std::make_shared<std::atomic<bool>>(false);
  std::thread reader_;
};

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
