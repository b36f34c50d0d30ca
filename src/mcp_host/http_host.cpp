#include "mcp_host/http_host.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "mcp_host/handler.h"
#include "mcp_host/json_text.h"
#include "mcp_host/settings.h"
#include "notes_file/text.h"
#include "notes_desktop/notes_window.h"

namespace quillo::mcp_host {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kHeaderReadSize = 1024;
constexpr std::size_t kBodyReadSize = 65536;
// How long a closed-for-writing connection is read (and the bytes dropped) so that the peer
// gets our answer before the socket goes: closing with unread input makes the kernel send a
// reset, which can discard an answer the peer has not read yet.
constexpr auto kDrainTime = std::chrono::seconds(1);

std::string os_text(int code) { return std::system_category().message(code); }

void report(const HttpHostOptions& options, const std::string& line) {
  if (options.report_line) {
    options.report_line(line);
    return;
  }
  std::string text = line + "\n";
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

// One accepted socket: reads bounded by the connection's deadline, writes without SIGPIPE, and
// the orderly close.
class Connection {
 public:
  Connection(int fd, Clock::time_point deadline) : fd_(fd), deadline_(deadline) {}
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() { close_after_drain(); }

  // The number of bytes read, 0 when the peer has closed its sending side.
  Result<std::size_t> receive(char* into, std::size_t most) {
    while (true) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now()).count();
      if (left <= 0) return err("HTTP request timed out");
      pollfd waiting{fd_, POLLIN, 0};
      int ready = ::poll(&waiting, 1, static_cast<int>(std::min<long long>(left, 60000)));
      if (ready < 0 && errno != EINTR) return err(os_text(errno));
      if (ready <= 0) continue;
      ssize_t count = ::recv(fd_, into, most, 0);
      if (count >= 0) return static_cast<std::size_t>(count);
      if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) return err(os_text(errno));
    }
  }

  Status send_all(std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t count = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (count < 0) {
        if (errno == EINTR) continue;
        return err(os_text(errno));
      }
      if (count == 0) return err("The HTTP answer could not be written");
      bytes.remove_prefix(static_cast<std::size_t>(count));
    }
    return {};
  }

 private:
  void close_after_drain() {
    if (::shutdown(fd_, SHUT_WR) == 0) {
      const auto until = Clock::now() + kDrainTime;
      char sink[4096];
      while (true) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        if (left <= 0) break;
        pollfd waiting{fd_, POLLIN, 0};
        int ready = ::poll(&waiting, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        ssize_t count = ::recv(fd_, sink, sizeof sink, 0);
        if (count == 0 || (count < 0 && errno != EINTR)) break;
      }
    }
    ::close(fd_);
  }

  int fd_;
  Clock::time_point deadline_;
};

struct Answer {
  int status;
  std::string_view content_type;
  std::string body;
  std::string_view extra_lines = {};  // whole header lines, each ending in CR LF
};

std::string_view reason_phrase(int status) {
  switch (status) {
    case 202: return "Accepted";
    case 204: return "No Content";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    default: return "OK";
  }
}

// allow_origin: the origin the cross-origin lines name, or none for no such lines.
Status write_http_response(Connection& connection, const Answer& answer, const std::string* allow_origin) {
  std::string bytes;
  bytes.reserve(answer.body.size() + 256);
  bytes.append("HTTP/1.1 ").append(std::to_string(answer.status)).append(" ").append(reason_phrase(answer.status));
  bytes.append("\r\nContent-Type: ").append(answer.content_type);
  bytes.append("\r\nContent-Length: ").append(std::to_string(answer.body.size())).append("\r\n");
  bytes.append(answer.extra_lines);
  if (allow_origin) {
    bytes.append("Access-Control-Allow-Origin: ").append(*allow_origin).append("\r\n");
    bytes.append("Access-Control-Allow-Headers: content-type, mcp-protocol-version\r\n");
    bytes.append("Access-Control-Allow-Methods: GET, POST, OPTIONS\r\n");
  }
  bytes.append("Connection: close\r\n\r\n").append(answer.body);
  return connection.send_all(bytes);
}

// What is read of the header block: nothing but the request line, the length and the origin.
// Invalid UTF-8 needs no decoding step: every comparison below is of ASCII bytes, and a line
// feed is never part of a multi-byte character.
struct RequestHead {
  std::string_view request_line;
  std::uint64_t content_length = 0;
  std::optional<std::string_view> origin;
};

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::string_view trim_spaces_and_tabs(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

RequestHead read_request_head(std::string_view block) {
  RequestHead head;
  bool first = true;
  bool length_seen = false;
  while (true) {
    std::size_t end = block.find('\n');
    std::string_view line = block.substr(0, end);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    if (first) head.request_line = line;
    // The request line counts as well; only these two spellings of the name are honoured.
    if (!length_seen && (line.starts_with("Content-Length:") || line.starts_with("content-length:"))) {
      length_seen = true;
      // A value that is not a plain decimal number counts as no body.
      head.content_length =
          notes_file::parse_plain_unsigned(notes_file::trim_unicode_whitespace(line.substr(15))).value_or(0);
    }
    if (!first && !head.origin) {
      std::size_t colon = line.find(':');
      if (colon != std::string_view::npos && equals_ignoring_ascii_case(line.substr(0, colon), "origin"))
        head.origin = trim_spaces_and_tabs(line.substr(colon + 1));
    }
    first = false;
    if (end == std::string_view::npos) break;
    block.remove_prefix(end + 1);
  }
  return head;
}

const Answer kNotFound{404, "application/json", R"({"error":"not found"})"};

Status handle_mcp_http_exchange(Connection& connection, const HttpHostOptions& options) {
  std::string buffer;
  std::size_t header_end = std::string::npos;
  char chunk[kHeaderReadSize];
  while (header_end == std::string::npos) {
    auto count = connection.receive(chunk, sizeof chunk);
    if (!count) return std::move(count).take_error();
    if (*count == 0) return err("Invalid HTTP request");
    std::size_t search_from = buffer.size() >= 3 ? buffer.size() - 3 : 0;
    buffer.append(chunk, *count);
    if (buffer.size() >= 4) header_end = buffer.find("\r\n\r\n", search_from);
    if (buffer.size() > kMaxHeaderBytes) return err("HTTP request headers are too large");
  }

  RequestHead head = read_request_head(std::string_view(buffer).substr(0, header_end));
  const std::string* allow_origin = nullptr;
  if (head.origin) {
    if (*head.origin != options.page_origin) return write_http_response(connection, {403, "text/plain", ""}, nullptr);
    allow_origin = &options.page_origin;
  }

  std::string_view line = head.request_line;
  if (line.starts_with("OPTIONS ")) return write_http_response(connection, {204, "text/plain", ""}, allow_origin);
  if (line.starts_with("GET /health "))
    return write_http_response(connection, {200, "application/json", R"({"ok":true})"}, allow_origin);
  if (line.starts_with("GET /mcp "))
    return write_http_response(
        connection, {405, "application/json", R"({"error":"method not allowed"})", "Allow: POST, OPTIONS\r\n"},
        allow_origin);
  if (!line.starts_with("POST /mcp ")) return write_http_response(connection, kNotFound, allow_origin);

  if (head.content_length > options.max_body_bytes) return err("HTTP request body is too large");
  const std::size_t body_start = header_end + 4;
  const std::size_t wanted = body_start + static_cast<std::size_t>(head.content_length);
  std::vector<char> more(kBodyReadSize);
  while (buffer.size() < wanted) {
    auto count = connection.receive(more.data(), std::min(more.size(), wanted - buffer.size()));
    if (!count) return std::move(count).take_error();
    if (*count == 0) break;
    buffer.append(more.data(), *count);
  }
  std::string_view body = std::string_view(buffer).substr(body_start, static_cast<std::size_t>(head.content_length));

  auto message = parse_json_message(body);
  if (!message) return std::move(message).take_error();
  std::optional<SortedJson> response = handle_mcp_message(*message, options.store_changed);
  if (!response) return write_http_response(connection, {202, "application/json", ""}, allow_origin);
  return write_http_response(connection, {200, "application/json", compact_json(*response)}, allow_origin);
}

// Connections served at once; the listener waits for a free one before it accepts.
class ConnectionSlots {
 public:
  explicit ConnectionSlots(std::size_t count) : free_(count == 0 ? 1 : count) {}
  void acquire() {
    std::unique_lock lock(mutex_);
    freed_.wait(lock, [this] { return free_ > 0; });
    --free_;
  }
  void release() {
    {
      std::lock_guard lock(mutex_);
      ++free_;
    }
    freed_.notify_one();
  }

 private:
  std::mutex mutex_;
  std::condition_variable freed_;
  std::size_t free_;
};

struct ConnectionJob {
  int fd;
  std::shared_ptr<const HttpHostOptions> options;
  std::shared_ptr<ConnectionSlots> slots;
};

// A connection thread needs little stack (parsing is iterative and nesting is bounded), and
// a small one makes the thread per connection cheaper to create.
constexpr std::size_t kConnectionStackBytes = 1024 * 1024;

void* run_connection_job(void* raw) {
  std::unique_ptr<ConnectionJob> job(static_cast<ConnectionJob*>(raw));
  serve_mcp_http_connection(job->fd, *job->options);
  job->slots->release();
  return nullptr;
}

Status start_detached_thread(std::unique_ptr<ConnectionJob> job) {
  pthread_attr_t attributes;
  ::pthread_attr_init(&attributes);
  ::pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  ::pthread_attr_setstacksize(&attributes, kConnectionStackBytes);
  pthread_t thread;
  int failed = ::pthread_create(&thread, &attributes, run_connection_job, job.get());
  ::pthread_attr_destroy(&attributes);
  if (failed != 0) return err(os_text(failed));
  job.release();  // the thread owns it now
  return {};
}

}  // namespace

HttpListener::~HttpListener() {
  if (fd_ >= 0) ::close(fd_);
}

Result<HttpListener> bind_mcp_listener(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return err(os_text(errno));
  auto fail = [fd] {
    int code = errno;
    ::close(fd);
    return err(os_text(code));
  };
  // Lets a restarted program bind while old connections linger; a port held by a listening
  // socket still refuses.
  int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return fail();
  if (::listen(fd, SOMAXCONN) != 0) return fail();
  socklen_t length = sizeof address;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return fail();
  return HttpListener(fd, ntohs(address.sin_port));
}

void serve_mcp_http_connection(int fd, const HttpHostOptions& options) {
  const auto limit = options.receive_time_limit;
  timeval send_limit{static_cast<time_t>(limit.count() / 1000), static_cast<suseconds_t>(limit.count() % 1000 * 1000)};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &send_limit, sizeof send_limit);
  Status outcome;
  try {
    Connection connection(fd, Clock::now() + limit);
    outcome = handle_mcp_http_exchange(connection, options);
  } catch (const std::exception& e) {
    outcome = err(e.what());
  } catch (...) {
    outcome = err("unexpected failure");
  }
  if (!outcome) report(options, "Quillo Notes MCP request failed: " + outcome.error());
}

void serve_mcp_listener(HttpListener listener, HttpHostOptions options) {
  auto shared = std::make_shared<const HttpHostOptions>(std::move(options));
  auto slots = std::make_shared<ConnectionSlots>(shared->max_connections);
  while (true) {
    slots->acquire();
    int fd = ::accept4(listener.fd(), nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      slots->release();
      // Out of descriptors or memory: give the connections a moment to finish instead of
      // spinning on the same failure.
      if (errno != EINTR && errno != ECONNABORTED) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    auto job = std::make_unique<ConnectionJob>(ConnectionJob{fd, shared, slots});
    if (Status started = start_detached_thread(std::move(job)); !started) {
      ::close(fd);
      slots->release();
      report(*shared, "Quillo Notes MCP request failed: " + started.error());
    }
  }
}

void run_mcp_http_listener(HttpHostOptions options) {
  std::uint16_t port = effective_mcp_port();
  auto listener = bind_mcp_listener(port);
  if (!listener) {
    report(options, "Quillo Notes MCP HTTP server was not started on port " + std::to_string(port) + ": " +
                        listener.error());
    return;
  }
  serve_mcp_listener(std::move(listener).value(), std::move(options));
}

void start_mcp_http_host(framework::App& app) {
  HttpHostOptions options;
  options.page_origin = app.page_origin();
  // The listener and every connection keep the application alive while they may emit.
  std::shared_ptr<framework::App> handle = app.shared_from_this();
  options.store_changed = [handle, emit = notes_desktop::store_changed_emitter(*handle)] { emit(); };
  try {
    std::thread([options = std::move(options)]() mutable { run_mcp_http_listener(std::move(options)); }).detach();
  } catch (const std::system_error& e) {
    std::fprintf(stderr, "Quillo Notes MCP HTTP server thread could not be started: %s\n", e.what());
    std::abort();
  }
}

}  // namespace quillo::mcp_host
