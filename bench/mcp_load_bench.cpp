// Load for the notes MCP server, the same for our programs and for the reference server.
//
//   mcp_load_bench make-notes <count>                   writes notes.json in QUILLO_NOTES_DATA_DIR
//   mcp_load_bench http <port> <list|read|search> <clients> <seconds> [idle connections]
//       each client repeats one exchange (connect, POST /mcp with Connection: close, read the
//       answer to the end) for the given time; meanwhile the idle connections are held open
//       without sending a byte, each one opened again as soon as the host closes it
//   mcp_load_bench stdio <list|read|search> <requests> <program> [args...]
//       starts the program, writes initialize and then one request after another, each when
//       the answer to the one before has come
//
// Prints one line: requests, requests per second, 50th and 99th percentile latency in ms; for
// stdio also the program's page faults per request (minor and major, counted over the requests
// after the first tenth, so that the first read of notes.json is left out). read_note asks for the notes in a fixed pseudo-random order,
// search_notes for one of the notes' words in turn.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "loopback.h"
#include "notes_file/notes_file.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using quillo::notes_file::Note;
using quillo::notes_file::NoteVersion;

const char* kWords[] = {"meeting", "project", "tea",  "garden", "budget", "quarterly", "review", "idea",
                        "draft",   "call",    "café", "naïve",  "list",   "shopping",  "travel", "weekend"};

std::string words(std::mt19937& random, std::size_t bytes) {
  std::string text;
  std::uniform_int_distribution<std::size_t> pick(0, std::size(kWords) - 1);
  while (text.size() < bytes) text.append(kWords[pick(random)]).append(random() % 9 == 0 ? ".\n" : " ");
  return text;
}

int make_notes(int count) {
  std::mt19937 random(7);
  std::vector<Note> notes;
  for (int i = 0; i < count; ++i) {
    Note note;
    note.id = "note" + std::to_string(i);
    note.title = "Note " + std::to_string(i) + " " + words(random, 20);
    note.markdown = "# " + *note.title + "\n\n" + words(random, 800 + random() % 700);
    note.created_at = 1700000000000 + static_cast<std::uint64_t>(i) * 1000;
    note.updated_at = note.created_at + random() % 100000;
    note.versions = {NoteVersion{note.id + "v2", note.markdown, std::nullopt, note.title, note.updated_at, "MCP update", "typed"},
                     NoteVersion{note.id + "v1", words(random, 300), std::nullopt, note.title, note.created_at, "Created", "created"}};
    note.active_version_id = note.id + "v2";
    if (i % 4 == 0) note.folder = "Work";
    if (i % 3 == 0) note.tags = {"todo", "later"};
    if (i % 50 == 0) note.pinned_at = note.updated_at;
    notes.push_back(std::move(note));
  }
  auto saved = quillo::notes_file::save_notes_file(notes);
  if (!saved) {
    std::fprintf(stderr, "%s\n", saved.error().c_str());
    return 1;
  }
  return 0;
}

// The bodies of the requests, in the order they are sent.
std::vector<std::string> request_bodies(const std::string& tool, std::size_t count) {
  auto loaded = quillo::notes_file::load_notes_file();
  std::vector<std::string> ids;
  if (loaded)
    for (const Note& note : **loaded) ids.push_back(note.id);
  std::mt19937 random(11);
  std::vector<std::string> bodies;
  for (std::size_t i = 0; i < count; ++i) {
    std::string id = std::to_string(i + 2);
    if (tool == "list")
      bodies.push_back(R"({"jsonrpc":"2.0","id":)" + id + R"(,"method":"tools/call","params":{"name":"list_notes","arguments":{}}})");
    else if (tool == "search")
      bodies.push_back(R"({"jsonrpc":"2.0","id":)" + id +
                       R"(,"method":"tools/call","params":{"name":"search_notes","arguments":{"query":")" +
                       kWords[i % std::size(kWords)] + R"("}}})");
    else
      bodies.push_back(R"({"jsonrpc":"2.0","id":)" + id + R"(,"method":"tools/call","params":{"name":"read_note","arguments":{"id":")" +
                       ids[random() % ids.size()] + R"("}}})");
  }
  return bodies;
}

// Minor plus major page faults of a running process so far; 0 when it cannot be read.
std::uint64_t page_faults(pid_t pid) {
  std::FILE* file = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
  if (!file) return 0;
  char line[1024];
  std::size_t length = std::fread(line, 1, sizeof line - 1, file);
  std::fclose(file);
  line[length] = '\0';
  // The fields after the command name, which ends at the last ')': state ppid pgrp session
  // tty_nr tpgid flags minflt cminflt majflt.
  const char* after = std::strrchr(line, ')');
  unsigned long long minor = 0, major = 0;
  if (!after || std::sscanf(after + 1, " %*c %*d %*d %*d %*d %*d %*u %llu %*u %llu", &minor, &major) != 2) return 0;
  return minor + major;
}

void report(std::vector<double>& latencies_ms, double seconds) {
  std::sort(latencies_ms.begin(), latencies_ms.end());
  auto at = [&](double q) { return latencies_ms.empty() ? 0.0 : latencies_ms[static_cast<std::size_t>(q * (latencies_ms.size() - 1))]; };
  std::printf("requests=%zu rps=%.0f p50_ms=%.2f p99_ms=%.2f\n", latencies_ms.size(), latencies_ms.size() / seconds,
              at(0.50), at(0.99));
}

// One exchange; false when the answer was not a 200 with a body.
bool http_exchange(std::uint16_t port, const std::string& request) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  for (std::size_t sent = 0; ok && sent < request.size();) {
    ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    ok = n > 0;
    sent += ok ? static_cast<std::size_t>(n) : 0;
  }
  std::string answer;
  char chunk[65536];
  while (ok) {
    ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) break;
    if (answer.size() < 16) answer.append(chunk, static_cast<std::size_t>(std::min<ssize_t>(n, 16)));
  }
  ::close(fd);
  return ok && answer.starts_with("HTTP/1.1 200");
}

// Holds `count` silent connections open until `stop`, replacing each one the host closes.
void hold_idle_connections(std::uint16_t port, int count, const std::atomic<bool>& stop, std::atomic<int>& reopened) {
  std::vector<pollfd> idle;
  for (int i = 0; i < count; ++i) idle.push_back({connect_loopback(port), POLLIN, 0});
  while (!stop) {
    if (::poll(idle.data(), idle.size(), 50) <= 0) continue;
    for (pollfd& connection : idle) {
      if (connection.revents == 0) continue;
      char byte;
      if (::recv(connection.fd, &byte, 1, MSG_DONTWAIT) > 0) continue;
      ::close(connection.fd);
      connection.fd = connect_loopback(port);
      connection.revents = 0;
      ++reopened;
    }
  }
  for (pollfd& connection : idle) ::close(connection.fd);
}

int run_http(std::uint16_t port, const std::string& tool, int clients, double seconds, int idle_count) {
  std::atomic<bool> stop_idle = false;
  std::atomic<int> reopened = 0;
  std::thread idle([&] { hold_idle_connections(port, idle_count, stop_idle, reopened); });
  if (idle_count > 0) std::this_thread::sleep_for(std::chrono::milliseconds(500));  // all of them open
  const std::vector<std::string> bodies = request_bodies(tool, 4096);
  std::vector<std::string> requests;
  for (const std::string& body : bodies)
    requests.push_back("POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                       "\r\nContent-Type: application/json\r\nAccept: application/json, text/event-stream\r\n"
                       "Connection: close\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
  std::vector<std::vector<double>> per_client(static_cast<std::size_t>(clients));
  std::atomic<int> failures = 0;
  const auto until = Clock::now() + std::chrono::duration<double>(seconds);
  const auto began = Clock::now();
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c)
    threads.emplace_back([&, c] {
      for (std::size_t i = static_cast<std::size_t>(c) * 97; Clock::now() < until; ++i) {
        auto start = Clock::now();
        if (!http_exchange(port, requests[i % requests.size()])) ++failures;
        per_client[static_cast<std::size_t>(c)].push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
      }
    });
  for (auto& thread : threads) thread.join();
  double elapsed = std::chrono::duration<double>(Clock::now() - began).count();
  stop_idle = true;
  idle.join();
  if (idle_count > 0) std::printf("idle_reopened=%d ", reopened.load());
  std::vector<double> all;
  for (auto& latencies : per_client) all.insert(all.end(), latencies.begin(), latencies.end());
  if (failures) std::printf("failures=%d ", failures.load());
  report(all, elapsed);
  return failures ? 1 : 0;
}

int run_stdio(const std::string& tool, std::size_t count, char** program) {
  ::signal(SIGPIPE, SIG_IGN);
  int in[2], out[2];
  if (::pipe(in) != 0 || ::pipe(out) != 0) return 1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, in[1]);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  pid_t pid = -1;
  if (::posix_spawnp(&pid, program[0], &actions, nullptr, program, environ) != 0) return 1;
  ::close(in[0]);
  ::close(out[1]);

  const std::vector<std::string> bodies = request_bodies(tool, count);
  auto send_line = [&](const std::string& line) {
    for (std::size_t done = 0; done < line.size();) {
      ssize_t n = ::write(in[1], line.data() + done, line.size() - done);
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  };
  // Reads up to the end of the next answer line.
  std::string pending;
  auto next_answer = [&] {
    char chunk[65536];
    while (pending.find('\n') == std::string::npos) {
      ssize_t n = ::read(out[0], chunk, sizeof chunk);
      if (n <= 0) return false;
      pending.append(chunk, static_cast<std::size_t>(n));
    }
    pending.erase(0, pending.find('\n') + 1);
    return true;
  };
  std::vector<double> latencies;
  // The faults are counted from the answer after the first tenth on.
  const std::size_t warm = count / 10;
  std::uint64_t faults_at_warm = 0;
  const auto began = Clock::now();
  bool running = send_line(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18",)"
                           R"("capabilities":{},"clientInfo":{"name":"bench","version":"1"}}})" "\n"
                           R"({"jsonrpc":"2.0","method":"notifications/initialized"})" "\n") &&
                 next_answer();
  for (std::size_t i = 0; running && i < count; ++i) {
    if (i == warm) faults_at_warm = page_faults(pid);
    auto sent = Clock::now();
    running = send_line(bodies[i] + "\n") && next_answer();
    if (running) latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
  }
  const std::uint64_t faults_at_last = page_faults(pid);
  double elapsed = std::chrono::duration<double>(Clock::now() - began).count();
  ::close(in[1]);
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (latencies.size() != count) std::printf("answers=%zu of %zu ", latencies.size(), count);
  if (latencies.size() > warm)
    std::printf("faults_per_request=%.1f ",
                static_cast<double>(faults_at_last - faults_at_warm) / static_cast<double>(latencies.size() - warm));
  report(latencies, elapsed);
  return latencies.size() == count ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "make-notes" && argc == 3) return make_notes(std::atoi(argv[2]));
  if (mode == "http" && (argc == 6 || argc == 7))
    return run_http(static_cast<std::uint16_t>(std::atoi(argv[2])), argv[3], std::atoi(argv[4]), std::atof(argv[5]),
                    argc == 7 ? std::atoi(argv[6]) : 0);
  if (mode == "stdio" && argc >= 5) return run_stdio(argv[2], static_cast<std::size_t>(std::atoll(argv[3])), argv + 4);
  std::fprintf(stderr,
               "usage: mcp_load_bench make-notes <count> | http <port> <list|read|search> <clients> <seconds> [idle] |"
               " stdio <list|read|search> <requests> <program> [args...]\n");
  return 2;
}
