// A small HTTP server on 127.0.0.1 for the cloud tests: it records every request as raw bytes and
// answers each connection with the next scripted reply, which may stall part-way so that time
// limits can be reached. POSIX sockets on Linux, Winsock on Windows.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace quillo::cloud::testing {

struct ScriptedReply {
  std::string first;                       // sent as soon as the request is read
  std::chrono::milliseconds stall{0};      // then a pause (cut short when the server stops)
  std::string rest;                        // then this; the connection is closed afterwards
};

// "HTTP/1.1 {status} {reason}" with the headers, a Content-Length for the body, and the body.
ScriptedReply reply(int status, const std::string& reason, const std::string& body,
                    const std::vector<std::pair<std::string, std::string>>& headers = {});

struct CapturedRequest {
  std::string request_line;                                 // without CR LF
  std::vector<std::pair<std::string, std::string>> headers; // in the order sent
  std::string body;
  std::string raw;

  // "Name: value" lines in the order sent.
  std::vector<std::string> header_lines() const;
};

class LoopbackServer {
 public:
  LoopbackServer();
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  void script(ScriptedReply reply);
  std::string base_url() const;  // http://127.0.0.1:{port}
  std::uint16_t port() const { return port_; }
  std::vector<CapturedRequest> requests();

 private:
  void serve();
  using Socket = std::intptr_t;  // a descriptor, or a Winsock SOCKET; -1 for none
  void answer(Socket connection);
  bool wait_or_stop(std::chrono::milliseconds pause);

  Socket listener_ = -1;
  std::uint16_t port_ = 0;
  std::mutex mutex_;
  std::condition_variable stopped_cv_;
  bool stopping_ = false;
  std::deque<ScriptedReply> replies_;
  std::vector<CapturedRequest> requests_;
  std::thread thread_;
};

// A loopback port on which nothing listens.
std::uint16_t unused_port();

}  // namespace quillo::cloud::testing
