/*
 * Runs a one-thread HTTP server on a free loopback port. The thread takes one connection at a
 * time, reads one whole request, records it, sends the reply at the front of the queue and closes
 * the connection. A test must therefore script its reply before it sends the request. The queue,
 * the recorded requests and the stop flag are shared with the test's thread under one mutex. The
 * destructor sets the flag, wakes a stalled reply and joins the thread before the listener is
 * closed.
 */
#include "loopback_server.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <stdexcept>

namespace quillo::cloud::testing {
namespace {

using Socket = std::intptr_t;

#ifdef _WIN32
using socklen_t = int;
constexpr int kNoSignal = 0;
void close_socket(Socket fd) { ::closesocket(static_cast<SOCKET>(fd)); }
// Returns a positive number when the socket is ready, 0 when the time ran out and a negative one
// on error; callers treat the last two alike.
int poll_one(Socket fd, int timeout_ms) {
  WSAPOLLFD waiting{static_cast<SOCKET>(fd), POLLRDNORM, 0};
  return ::WSAPoll(&waiting, 1, timeout_ms);
}
Socket new_socket() {
  // Winsock must be started before the first socket is made. The static runs this once, even with
  // several threads, and keeps the outcome.
  static const bool started = [] {
    WSADATA data;
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  if (!started) return -1;
  const SOCKET fd = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  // SOCKET is unsigned, so its error value is turned into -1 for callers that test for a negative
  // descriptor.
  return fd == INVALID_SOCKET ? -1 : static_cast<Socket>(fd);
}
#else
// Without this flag, sending to a client that has hung up raises SIGPIPE, which by default ends
// the whole test process.
constexpr int kNoSignal = MSG_NOSIGNAL;
void close_socket(Socket fd) { ::close(static_cast<int>(fd)); }
int poll_one(Socket fd, int timeout_ms) {
  pollfd waiting{static_cast<int>(fd), POLLIN, 0};
  return ::poll(&waiting, 1, timeout_ms);
}
Socket new_socket() { return ::socket(AF_INET, SOCK_STREAM, 0); }
#endif

// Binds but does not listen. That step is left to the caller, so unused_port() can learn a port
// number without accepting connections on it.
Socket bound_listener(std::uint16_t& port) {
  Socket fd = new_socket();
  if (fd < 0) throw std::runtime_error("socket failed");
#ifndef _WIN32
  // On Windows the option would let a second listener take the port.
  int yes = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
#endif
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system pick a free port; getsockname() then reads back which one it was.
  address.sin_port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) throw std::runtime_error("bind failed");
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  port = ntohs(address.sin_port);
  return fd;
}

void send_all(Socket fd, const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    // send() may take fewer bytes than offered, hence the loop. Pieces of at most 1 MiB keep the
    // count within an int: 6,291,473 bytes need at least seven calls, the last for 17 bytes.
    const int chunk = static_cast<int>(std::min<std::size_t>(bytes.size() - sent, 1 << 20));
    const auto n = ::send(fd, bytes.data() + sent, chunk, kNoSignal);
    if (n <= 0) return;  // the client has gone (a time limit ran out)
    sent += static_cast<std::size_t>(n);
  }
}

// head_end is the index of the blank line's "\r\n\r\n". For "GET / HTTP/1.1\r\nHost: a\r\n\r\n" it
// is 23; the Host line starts at 16 and ends at 23, the next start is 25, and the loop stops. The
// body begins at 27.
CapturedRequest parse_request(const std::string& raw, std::size_t head_end) {
  CapturedRequest request;
  request.raw = raw;
  std::size_t line_start = 0;
  bool first = true;
  while (line_start < head_end) {
    std::size_t line_end = raw.find("\r\n", line_start);
    std::string line = raw.substr(line_start, line_end - line_start);
    if (first) {
      request.request_line = line;
      first = false;
    } else if (auto colon = line.find(':'); colon != std::string::npos) {
      std::size_t value_start = line.find_first_not_of(' ', colon + 1);
      request.headers.emplace_back(line.substr(0, colon),
                                   value_start == std::string::npos ? "" : line.substr(value_start));
    }
    line_start = line_end + 2;
  }
  request.body = raw.substr(head_end + 4);
  return request;
}

// Header names are matched in any letter case. Without the header the result is 0, so answer()
// then expects no body.
std::size_t content_length(const CapturedRequest& head) {
  for (const auto& [name, value] : head.headers) {
    std::string lower;
    for (char c : name) lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    if (lower == "content-length") return std::strtoul(value.c_str(), nullptr, 10);
  }
  return 0;
}

}  // namespace

std::vector<std::string> CapturedRequest::header_lines() const {
  std::vector<std::string> lines;
  for (const auto& [name, value] : headers) lines.push_back(name + ": " + value);
  return lines;
}

ScriptedReply reply(int status, const std::string& reason, const std::string& body,
                    const std::vector<std::pair<std::string, std::string>>& headers) {
  std::string text = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n";
  for (const auto& [name, value] : headers) text += name + ": " + value + "\r\n";
  // The length is added after the given headers, so callers must not pass their own.
  text += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
  return ScriptedReply{text, {}, {}};
}

LoopbackServer::LoopbackServer() {
  listener_ = bound_listener(port_);
  ::listen(listener_, 16);
  // Started last, because serve() uses the listener and the other members at once.
  thread_ = std::thread([this] { serve(); });
}

LoopbackServer::~LoopbackServer() {
  {
    // Setting the flag under the mutex means wait_or_stop() cannot miss the change between
    // checking it and going to sleep.
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  stopped_cv_.notify_all();
  thread_.join();
  close_socket(listener_);
}

void LoopbackServer::script(ScriptedReply reply) {
  std::lock_guard lock(mutex_);
  replies_.push_back(std::move(reply));
}

std::string LoopbackServer::base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::vector<CapturedRequest> LoopbackServer::requests() {
  std::lock_guard lock(mutex_);
  return requests_;
}

// Returns true when the full pause has passed and false when the server is stopping.
bool LoopbackServer::wait_or_stop(std::chrono::milliseconds pause) {
  std::unique_lock lock(mutex_);
  return !stopped_cv_.wait_for(lock, pause, [this] { return stopping_; });
}

void LoopbackServer::serve() {
  while (true) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
    }
    // A blocking accept() would never see the stop flag; with this poll it is checked about every
    // 20 ms while idle.
    if (poll_one(listener_, 20) <= 0) continue;
    const auto accepted = ::accept(listener_, nullptr, nullptr);
    const Socket connection = static_cast<Socket>(accepted);
    if (connection < 0) continue;
    answer(connection);
    close_socket(connection);
  }
}

void LoopbackServer::answer(Socket connection) {
  std::string raw;
  std::size_t head_end = std::string::npos;
  std::size_t wanted = 0;
  char buffer[4096];
  while (true) {
    // With a head of 23 bytes and a length of 5, reading ends once 23 + 4 + 5 = 32 bytes are
    // there.
    if (head_end != std::string::npos && raw.size() >= head_end + 4 + wanted) break;
    // A client that sends nothing for 2 s is dropped, and its unfinished request is not recorded.
    if (poll_one(connection, 2000) <= 0) return;
    const auto n = ::recv(connection, buffer, sizeof buffer, 0);
    if (n <= 0) return;
    raw.append(buffer, static_cast<std::size_t>(n));
    if (head_end == std::string::npos && (head_end = raw.find("\r\n\r\n")) != std::string::npos)
      wanted = content_length(parse_request(raw, head_end));
  }
  ScriptedReply next;
  {
    std::lock_guard lock(mutex_);
    // Recorded before any reply is sent, so a client that has its answer can find its request in
    // requests().
    requests_.push_back(parse_request(raw, head_end));
    if (replies_.empty()) return;  // nothing scripted: the connection is closed unanswered
    next = std::move(replies_.front());
    replies_.pop_front();
  }
  send_all(connection, next.first);
  if (next.stall.count() > 0 && !wait_or_stop(next.stall)) return;
  send_all(connection, next.rest);
}

std::uint16_t unused_port() {
  std::uint16_t port = 0;
  const Socket fd = bound_listener(port);
  close_socket(fd);
  return port;
}

}  // namespace quillo::cloud::testing
