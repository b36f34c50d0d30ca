#include "mcp_host/http_host.h"

#include <pthread.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "mcp_host/handler.h"
#include "mcp_host/json_text.h"
#include "mcp_host/loopback_socket.h"
#include "mcp_host/peer_user.h"
#include "mcp_host/settings.h"
#include "notes_file/text.h"

namespace quillo::mcp_host {
namespace {

using Clock = std::chrono::steady_clock;
using net::Socket;

constexpr std::size_t kHeaderReadSize = 1024;
constexpr std::size_t kBodyReadSize = 65536;
constexpr int kOwnMappingBytes = 256 * 1024;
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

// The failure lines of the exchanges, at most one per interval, so that a local client cannot
// fill the log without end; the next line written counts the ones left out.
class FailureLines {
 public:
  explicit FailureLines(const HttpHostOptions& options) : options_(options) {}

  void report_failure(const std::string& error) {
    std::lock_guard lock(mutex_);
    const auto now = Clock::now();
    if (written_once_ && now - last_written_ < options_.failure_report_interval) {
      ++left_out_;
      return;
    }
    std::string line = "Quillo Notes MCP request failed: " + error;
    if (left_out_ > 0) line += " (" + std::to_string(left_out_) + " more failures not shown)";
    report(options_, line);
    written_once_ = true;
    last_written_ = now;
    left_out_ = 0;
  }

 private:
  const HttpHostOptions& options_;
  std::mutex mutex_;
  bool written_once_ = false;
  Clock::time_point last_written_;
  std::uint64_t left_out_ = 0;
};

// Where a connection is in its exchange; all but Handling wait on the peer.
enum class Phase { Head, Body, Handling, Answering };

// The open connections in the order they were accepted. A new one beyond the limit makes room
// by shedding a connection that waits on its peer: the one that has waited longest for its
// head, else the oldest still sending its body, else the oldest whose peer is slow to read the
// answer. A connection is shed only once it has had kShedGrace to get going, so that a flood of
// new connections cannot push out a client whose request is already on its way; until one
// qualifies (or while every connection is being handled) the listener waits.
//
// Shedding shuts the socket down, which wakes the connection's thread; the thread still owns
// the descriptor and closes it after leaving the table, so a shed never touches a descriptor
// number that has been reused.
class ConnectionTable {
 public:
  struct Entry {
    Socket fd;
    Clock::time_point accepted;
    Phase phase = Phase::Head;
    bool shed = false;
  };
  using Handle = std::list<Entry>::iterator;

  explicit ConnectionTable(std::size_t limit) : limit_(limit == 0 ? 1 : limit) {}

  Handle admit(Socket fd, Clock::time_point accepted) {
    std::unique_lock lock(mutex_);
    while (counted_ >= limit_) {
      std::optional<Clock::time_point> next = shed_one();
      if (!next) break;
      if (*next == Clock::time_point::max()) changed_.wait(lock);
      else changed_.wait_until(lock, *next);
    }
    ++counted_;
    return entries_.insert(entries_.end(), Entry{fd, accepted});
  }
  void enter(Handle entry, Phase phase) {
    {
      std::lock_guard lock(mutex_);
      entry->phase = phase;
    }
    if (phase != Phase::Handling) changed_.notify_all();
  }
  bool was_shed(Handle entry) {
    std::lock_guard lock(mutex_);
    return entry->shed;
  }
  // Before the connection's socket is closed.
  void leave(Handle entry) {
    {
      std::lock_guard lock(mutex_);
      if (!entry->shed) --counted_;
      entries_.erase(entry);
    }
    changed_.notify_all();
  }

 private:
  static constexpr auto kShedGrace = std::chrono::milliseconds(500);

  // With the mutex held. Nothing when a connection was shed; else when the first one that may
  // be shed qualifies (the largest time point when none waits on its peer).
  std::optional<Clock::time_point> shed_one() {
    const auto now = Clock::now();
    Clock::time_point next = Clock::time_point::max();
    for (Phase phase : {Phase::Head, Phase::Body, Phase::Answering}) {
      for (Entry& entry : entries_) {
        if (entry.shed || entry.phase != phase) continue;
        if (now - entry.accepted < kShedGrace) {
          next = std::min(next, entry.accepted + kShedGrace);
          continue;
        }
        entry.shed = true;
        net::shut_down_both(entry.fd);
        --counted_;
        return std::nullopt;
      }
    }
    return next;
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::list<Entry> entries_;
  std::size_t counted_ = 0;  // entries not shed
  const std::size_t limit_;
};

// Bounds what requests hold at once across connections: their bodies' bytes in one budget,
// what parsing them takes in another. Once a large share has been held and none is held any
// more, the allocator's free pages go back to the system: freed memory of many threads' arenas
// would otherwise stay with the process until it exits.
class BodyBudget {
 public:
  explicit BodyBudget(std::size_t capacity) : capacity_(capacity) {}

  std::size_t capacity() const { return capacity_; }

  // Waits until the bytes fit beside the bodies held now; false when the deadline passes or
  // the connection is given up first. A request larger than the whole budget never fits.
  bool acquire(std::size_t bytes, Clock::time_point deadline, const std::function<bool()>& given_up) {
    std::unique_lock lock(mutex_);
    while (held_ + bytes > capacity_) {
      if (bytes > capacity_ || given_up() || Clock::now() >= deadline) return false;
      // In slices, so that a shed connection stops waiting soon.
      freed_.wait_until(lock, std::min(deadline, Clock::now() + std::chrono::milliseconds(100)));
    }
    held_ += bytes;
    if (bytes >= kLargeBody) trim_when_idle_ = true;
    return true;
  }

  void release(std::size_t bytes) {
    bool trim = false;
    {
      std::lock_guard lock(mutex_);
      held_ -= bytes;
      trim = held_ == 0 && trim_when_idle_;
      if (trim) trim_when_idle_ = false;
    }
    freed_.notify_all();
    if (trim) net::return_free_memory();
  }

 private:
  static constexpr std::size_t kLargeBody = 1024 * 1024;
  std::mutex mutex_;
  std::condition_variable freed_;
  const std::size_t capacity_;
  std::size_t held_ = 0;
  bool trim_when_idle_ = false;
};

// A share of a budget, given back when the exchange ends: declared before the buffer and the
// values made from it, so that it outlives them.
class BodyReservation {
 public:
  BodyReservation() = default;
  BodyReservation(const BodyReservation&) = delete;
  BodyReservation& operator=(const BodyReservation&) = delete;
  ~BodyReservation() {
    if (budget_) budget_->release(bytes_);
  }
  void hold(BodyBudget& budget, std::size_t bytes) {
    budget_ = &budget;
    bytes_ = bytes;
  }

 private:
  BodyBudget* budget_ = nullptr;
  std::size_t bytes_ = 0;
};

// What the connections of one listener share.
struct HostState {
  HostState(HttpHostOptions given, std::uint16_t port)
      : options(std::move(given)),
        port_text(std::to_string(port)),
        misdirected_text("This server answers only requests for 127.0.0.1:" + port_text + ", localhost:" + port_text +
                         " or [::1]:" + port_text),
        failures(options),
        table(options.max_connections),
        budget(std::max(options.body_budget_bytes, std::size_t{1})),
        parse_budget(std::max(options.parse_budget_bytes, std::size_t{1})) {}
  const HttpHostOptions options;
  const std::string port_text;  // the listener's port, as a request's Host names it
  const std::string misdirected_text;
  FailureLines failures;
  ConnectionTable table;
  // A connection takes its share of the body budget before its share of the parse budget and
  // never waits for the first while it holds the second, so no two wait for each other.
  BodyBudget budget;
  BodyBudget parse_budget;
};

// One accepted socket: reads bounded by the connection's deadline, writes without SIGPIPE, and
// the orderly close.
class Connection {
 public:
  // The connection leaves the table and its socket is closed when the object goes: after a
  // drain, or at once when it was shed.
  Connection(Socket fd, Clock::time_point deadline, ConnectionTable& table, ConnectionTable::Handle entry)
      : fd_(fd), deadline_(deadline), table_(table), entry_(entry) {}
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() { close_after_drain(); }

  void set_deadline(Clock::time_point deadline) { deadline_ = deadline; }
  Clock::time_point deadline() const { return deadline_; }
  void enter(Phase phase) { table_.enter(entry_, phase); }
  bool was_shed() const { return table_.was_shed(entry_); }

  // The number of bytes read, 0 when the peer has closed its sending side.
  Result<std::size_t> receive(char* into, std::size_t most) {
    while (true) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now()).count();
      if (left <= 0) return err("HTTP request timed out");
      // In slices: a shed connection's shutdown does not wake every system's wait (Wine's).
      if (was_shed()) return err("closed to make room for other connections");
      auto count = net::receive_within(fd_, into, most, std::chrono::milliseconds(std::min<long long>(left, 1000)));
      if (!count) return std::move(count).take_error();
      if (*count) return **count;
    }
  }

  // The head and then the body, in as few calls as the socket takes them.
  Status send_all(std::string_view head, std::string_view body) {
    while (!head.empty() || !body.empty()) {
      auto count = net::send_some(fd_, head, body);
      if (!count) return std::move(count).take_error();
      if (*count == 0) return err("The HTTP answer could not be written");
      const std::size_t sent = *count;
      std::size_t from_head = std::min(sent, head.size());
      head.remove_prefix(from_head);
      body.remove_prefix(sent - from_head);
    }
    return {};
  }

 private:
  void close_after_drain() {
    if (!was_shed() && net::shut_down_sending(fd_)) {
      const auto until = Clock::now() + kDrainTime;
      char sink[4096];
      while (true) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
        if (left.count() <= 0) break;
        auto count = net::receive_within(fd_, sink, sizeof sink, left);
        if (!count || (*count && **count == 0)) break;
      }
    }
    table_.leave(entry_);
    net::close_socket(fd_);
  }

  Socket fd_;
  Clock::time_point deadline_;
  ConnectionTable& table_;
  ConnectionTable::Handle entry_;
};

struct Answer {
  int status;
  std::string_view content_type;
  std::string_view body;
  std::string_view extra_lines = {};  // whole header lines, each ending in CR LF
};

std::string_view reason_phrase(int status) {
  switch (status) {
    case 202: return "Accepted";
    case 204: return "No Content";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 421: return "Misdirected Request";
    default: return "OK";
  }
}

// allow_origin: the origin the cross-origin lines name, or none for no such lines; instance:
// this run's identity, named in every answer (none when empty).
Status write_http_response(Connection& connection, const Answer& answer, const std::string* allow_origin,
                           std::string_view instance) {
  connection.enter(Phase::Answering);
  std::string head;
  head.reserve(512);
  head.append("HTTP/1.1 ").append(std::to_string(answer.status)).append(" ").append(reason_phrase(answer.status));
  head.append("\r\nContent-Type: ").append(answer.content_type);
  head.append("\r\nContent-Length: ").append(std::to_string(answer.body.size())).append("\r\n");
  head.append(answer.extra_lines);
  if (!instance.empty()) head.append(kInstanceHeader).append(": ").append(instance).append("\r\n");
  if (allow_origin) {
    head.append("Access-Control-Allow-Origin: ").append(*allow_origin).append("\r\n");
    head.append("Access-Control-Allow-Headers: content-type, mcp-protocol-version\r\n");
    head.append("Access-Control-Allow-Methods: GET, POST, OPTIONS\r\n");
    if (!instance.empty()) head.append("Access-Control-Expose-Headers: ").append(kInstanceHeader).append("\r\n");
  }
  head.append("Connection: close\r\n\r\n");
  return connection.send_all(head, answer.body);
}

// A header the host judges a request by: how many lines name it, whether any is malformed (white
// space before the colon, or a line folded onto the next), and the value of the last one.
struct HeaderField {
  std::size_t lines = 0;
  bool malformed = false;
  std::string_view value;
};

// What is read of the header block: nothing but the request line, the length, the host and
// the origin. Invalid UTF-8 needs no decoding step: every comparison below is of ASCII bytes,
// and a line feed is never part of a multi-byte character.
struct RequestHead {
  std::string_view request_line;
  std::uint64_t content_length = 0;
  HeaderField host, origin;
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
  HeaderField* field = nullptr;  // the host or origin line just read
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
    if (!first) {
      if (line.starts_with(' ') || line.starts_with('\t')) {
        // A folded line continues the header before it, whose value is then not what it seems.
        if (field) field->malformed = true;
      } else {
        field = nullptr;
        const std::size_t colon = line.find(':');
        const std::string_view name = colon == std::string_view::npos ? std::string_view() : line.substr(0, colon);
        const std::string_view bare_name = trim_spaces_and_tabs(name);
        if (equals_ignoring_ascii_case(bare_name, "host")) field = &head.host;
        if (equals_ignoring_ascii_case(bare_name, "origin")) field = &head.origin;
        if (field) {
          ++field->lines;
          field->malformed = field->malformed || bare_name.size() != name.size();
          field->value = trim_spaces_and_tabs(line.substr(colon + 1));
        }
      }
    }
    first = false;
    if (end == std::string_view::npos) break;
    block.remove_prefix(end + 1);
  }
  return head;
}

const Answer kNotFound{404, "application/json", R"({"error":"not found"})"};

// Only a request addressed to this host by its loopback name and port is served: one whose Host
// names another (a name an attacker's page was rebound to, for one) or none reached it by
// mistake or by a trick, and its Origin line, if any, cannot be trusted to tell.
bool addressed_to_this_host(const HeaderField& host, std::string_view port) {
  if (host.lines != 1 || host.malformed || !host.value.ends_with(port)) return false;
  std::string_view name = host.value.substr(0, host.value.size() - port.size());
  if (!name.ends_with(':')) return false;
  name.remove_suffix(1);
  return name == "127.0.0.1" || name == "[::1]" || equals_ignoring_ascii_case(name, "localhost");
}

Status handle_mcp_http_exchange(Connection& connection, HostState& host) {
  const HttpHostOptions& options = host.options;
  // Outlive the buffer and everything made from it.
  BodyReservation reservation, parse_reservation;
  std::string buffer;
  std::size_t header_end = std::string::npos;
  char chunk[kHeaderReadSize];
  const Clock::time_point exchange_deadline = connection.deadline();
  connection.set_deadline(std::min(exchange_deadline, Clock::now() + options.head_time_limit));
  while (header_end == std::string::npos) {
    auto count = connection.receive(chunk, sizeof chunk);
    if (!count) return std::move(count).take_error();
    if (*count == 0) return err("Invalid HTTP request");
    std::size_t search_from = buffer.size() >= 3 ? buffer.size() - 3 : 0;
    buffer.append(chunk, *count);
    if (buffer.size() >= 4) header_end = buffer.find("\r\n\r\n", search_from);
    if (buffer.size() > kMaxHeaderBytes) return err("HTTP request headers are too large");
  }
  connection.set_deadline(exchange_deadline);

  RequestHead head = read_request_head(std::string_view(buffer).substr(0, header_end));
  const std::string_view instance = options.status ? std::string_view(options.status->instance()) : std::string_view();
  auto respond = [&](const Answer& answer, const std::string* allow_origin) {
    return write_http_response(connection, answer, allow_origin, instance);
  };
  if (!addressed_to_this_host(head.host, host.port_text))
    return respond({421, "text/plain", host.misdirected_text}, nullptr);
  const std::string* allow_origin = nullptr;
  if (head.origin.lines > 1) return respond({403, "text/plain", "More than one Origin header"}, nullptr);
  if (head.origin.malformed) return respond({403, "text/plain", "Malformed Origin header"}, nullptr);
  if (head.origin.lines == 1) {
    if (head.origin.value != options.page_origin) return respond({403, "text/plain", ""}, nullptr);
    allow_origin = &options.page_origin;
  }

  std::string_view line = head.request_line;
  if (line.starts_with("OPTIONS ")) return respond({204, "text/plain", ""}, allow_origin);
  if (line.starts_with("GET /health ")) return respond({200, "application/json", R"({"ok":true})"}, allow_origin);
  if (line.starts_with("GET /mcp "))
    return respond({405, "application/json", R"({"error":"method not allowed"})", "Allow: POST, OPTIONS\r\n"},
                   allow_origin);
  if (!line.starts_with("POST /mcp ")) return respond(kNotFound, allow_origin);

  if (head.content_length > options.max_body_bytes || head.content_length > host.budget.capacity())
    return err("HTTP request body is too large");
  const auto body_length = static_cast<std::size_t>(head.content_length);
  connection.enter(Phase::Body);
  const auto given_up = [&] { return connection.was_shed(); };
  if (!host.budget.acquire(body_length, exchange_deadline, given_up)) return err("HTTP request timed out");
  reservation.hold(host.budget, body_length);
  const std::size_t body_start = header_end + 4;
  const std::size_t wanted = body_start + body_length;
  buffer.reserve(wanted);
  std::vector<char> more(std::min(kBodyReadSize, body_length + 1));
  while (buffer.size() < wanted) {
    auto count = connection.receive(more.data(), std::min(more.size(), wanted - buffer.size()));
    if (!count) return std::move(count).take_error();
    if (*count == 0) break;
    buffer.append(more.data(), *count);
  }
  std::string_view body = std::string_view(buffer).substr(body_start, body_length);
  // Parsing can take many times the body's bytes (three bytes of an empty object become a value,
  // a map and a place in its array): the body waits for that room, and one whose parse would not
  // fit the whole parse budget is refused like a body over the cap.
  const std::size_t parse_bytes = measure_json_text(body).parse_bytes;
  if (parse_bytes > host.parse_budget.capacity()) return err("HTTP request body is too large");
  if (!host.parse_budget.acquire(parse_bytes, exchange_deadline, given_up)) return err("HTTP request timed out");
  parse_reservation.hold(host.parse_budget, parse_bytes);

  connection.enter(Phase::Handling);
  auto message = parse_json_message(body);
  if (!message) return std::move(message).take_error();
  // Each connection thread answers into a buffer of its own, kept for the connections it
  // serves after this one.
  thread_local AnswerBuffer answers;
  std::string& response = answers.next();
  if (!append_mcp_response(response, *message, options.store_changed))
    return respond({202, "application/json", ""}, allow_origin);
  Status written = respond({200, "application/json", response}, allow_origin);
  answers.sent();
  return written;
}

struct ConnectionJob {
  Socket fd;
  Clock::time_point accepted;
  ConnectionTable::Handle entry;
  std::shared_ptr<HostState> host;
};

// Serves the one request of an accepted, admitted socket and closes it. Never throws.
void serve_mcp_http_connection(const ConnectionJob& job) {
  HostState& host = *job.host;
  auto same_user = host.options.peer_is_same_user ? host.options.peer_is_same_user(job.fd) : peer_is_same_user(job.fd);
  if (!same_user || !*same_user) {
    host.table.leave(job.entry);
    net::close_socket(job.fd);
    host.failures.report_failure(same_user ? "connection from another user refused"
                                           : "connection refused, its user is unknown: " + same_user.error());
    return;
  }
  const auto limit = host.options.receive_time_limit;
  net::limit_send_time(job.fd, limit);
  std::optional<std::string> failure;
  try {
    Connection connection(job.fd, job.accepted + limit, host.table, job.entry);
    Status outcome = handle_mcp_http_exchange(connection, host);
    // Counted before the close, so a peer that sees the close knows its failure is counted.
    if (!outcome)
      host.failures.report_failure(connection.was_shed() ? "closed to make room for other connections"
                                                         : outcome.error());
  } catch (const std::exception& e) {
    failure = e.what();
  } catch (...) {
    failure = "unexpected failure";
  }
  if (failure) host.failures.report_failure(*failure);
}

// A connection thread needs little stack (parsing is iterative and nesting is bounded), and
// a small one makes a new thread cheaper to create.
constexpr std::size_t kConnectionStackBytes = 1024 * 1024;

// The connection threads. Each accepted connection is handed to a thread that waits for one,
// or to a new thread when none waits, so that a request never waits for another to be
// answered. A thread that has served its connection waits for the next for a while and then
// ends; at most kWaitingThreads wait at once. A steady stream of requests is so served by the
// same few threads, each with its answer buffer already grown, instead of a new thread (and new
// memory) for every request.
class ConnectionThreads : public std::enable_shared_from_this<ConnectionThreads> {
 public:
  Status serve(std::unique_ptr<ConnectionJob> job) {
    {
      std::lock_guard lock(mutex_);
      if (!waiting_.empty()) {
        // The thread that waited least: its stack and buffers are the likeliest still in cache.
        Waiting* thread = waiting_.back();
        waiting_.pop_back();
        thread->job = std::move(job);
        thread->handed.notify_one();
        return {};
      }
    }
    return start_thread(std::move(job));
  }

 private:
  static constexpr std::size_t kWaitingThreads = 8;
  static constexpr auto kWaitingTime = std::chrono::seconds(30);

  // A waiting thread's place, on its own stack; the job is handed to it under the mutex.
  struct Waiting {
    std::unique_ptr<ConnectionJob> job;
    std::condition_variable handed;
  };
  struct ThreadStart {
    std::shared_ptr<ConnectionThreads> threads;
    std::unique_ptr<ConnectionJob> job;
  };

  Status start_thread(std::unique_ptr<ConnectionJob> job) {
    auto start = std::make_unique<ThreadStart>(ThreadStart{shared_from_this(), std::move(job)});
    pthread_attr_t attributes;
    ::pthread_attr_init(&attributes);
    ::pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    ::pthread_attr_setstacksize(&attributes, kConnectionStackBytes);
    pthread_t thread;
    int failed = ::pthread_create(&thread, &attributes, run_thread, start.get());
    ::pthread_attr_destroy(&attributes);
    if (failed != 0) return err(os_text(failed));
    start.release();  // the thread owns it now
    return {};
  }

  static void* run_thread(void* raw) {
    std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(raw));
    for (std::unique_ptr<ConnectionJob> job = std::move(start->job); job; job = start->threads->next_job())
      serve_mcp_http_connection(*job);
    return nullptr;
  }

  // The next connection handed to this thread, or nothing when the thread is to end.
  std::unique_ptr<ConnectionJob> next_job() {
    std::unique_lock lock(mutex_);
    if (waiting_.size() >= kWaitingThreads) return nullptr;
    Waiting self;
    waiting_.push_back(&self);
    self.handed.wait_for(lock, kWaitingTime, [&] { return self.job != nullptr; });
    if (!self.job) std::erase(waiting_, &self);
    return std::move(self.job);
  }

  std::mutex mutex_;
  std::vector<Waiting*> waiting_;  // the one that began waiting last at the end
};

}  // namespace

HttpListener::~HttpListener() {
  if (socket_ != net::kNoSocket) net::close_socket(socket_);
}

Result<HttpListener> bind_mcp_listener(std::uint16_t port, int* error_code) {
  auto bound = net::listen_on_loopback(port, error_code);
  if (!bound) return std::move(bound).take_error();
  return HttpListener(bound->socket, bound->port);
}

void serve_mcp_listener(HttpListener listener, HttpHostOptions options) {
  // Large blocks (request buffers, the strings parsed from them) are mapped and unmapped on
  // their own instead of staying in the arena of whichever connection thread freed them. glibc
  // raises its threshold for that after the first large block is freed; fixing it keeps it.
  net::map_large_blocks_apart(kOwnMappingBytes);
  auto host = std::make_shared<HostState>(std::move(options), listener.port());
  auto threads = std::make_shared<ConnectionThreads>();
  while (true) {
    bool pause = false;
    const Socket fd = net::accept_connection(listener.socket(), pause);
    if (fd == net::kNoSocket) {
      // Out of descriptors or memory: give the connections a moment to finish instead of
      // spinning on the same failure.
      if (pause) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    const auto accepted = Clock::now();
    auto entry = host->table.admit(fd, accepted);
    auto job = std::make_unique<ConnectionJob>(ConnectionJob{fd, accepted, entry, host});
    if (Status started = threads->serve(std::move(job)); !started) {
      host->table.leave(entry);
      net::close_socket(fd);
      host->failures.report_failure(started.error());
    }
  }
}

void run_mcp_http_listener(HttpHostOptions options) {
  std::uint16_t port = effective_mcp_port();
  int error_code = 0;
  auto listener = bind_mcp_listener(port, &error_code);
  if (!listener) {
    if (options.status) options.status->bind_failed(port, error_code, listener.error());
    report(options, "Quillo Notes MCP HTTP server was not started on port " + std::to_string(port) + ": " +
                        listener.error());
    return;
  }
  if (options.status) options.status->bound(listener->port());
  serve_mcp_listener(std::move(listener).value(), std::move(options));
}

void start_mcp_http_host(framework::App& app) {
  HttpHostOptions options;
  options.page_origin = app.page_origin();
  options.status = app.state().try_get<McpHostStatus>();
  if (!options.status) {
    options.status = std::make_shared<McpHostStatus>();
    (void)app.state().manage(options.status);
  }
  // The listener and every connection keep the application alive while they may emit.
  std::shared_ptr<framework::App> handle = app.shared_from_this();
  options.store_changed = [handle] { (void)handle->emit(notes_file::kStoreChangedEvent, nullptr); };
  try {
    std::thread([options = std::move(options)]() mutable { run_mcp_http_listener(std::move(options)); }).detach();
  } catch (const std::system_error& e) {
    std::fprintf(stderr, "Quillo Notes MCP HTTP server thread could not be started: %s\n", e.what());
    std::abort();
  }
}

}  // namespace quillo::mcp_host
