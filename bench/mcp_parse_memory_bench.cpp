// The loopback MCP host's memory under many concurrent bodies of the largest size, per shape of
// JSON: what a local client can make the desktop program hold by sending bodies that are cheap
// to send and dear to parse.
//
//   mcp_parse_memory_bench <mcp_http_test_host> [clients, default 64] [ceiling MiB, default 2560]
//
// The host program may also be the desktop program itself (build/quillo, with a display and a
// home of its own): it is started the same way and given up to a minute to answer /health.
//
// Method: for each shape a fresh host process (the host exactly as the setup hook starts it, on
// an in-memory application, over an empty notes folder of its own) on a free port; once it
// answers /health its resident size is the base. Then the clients connect at once, each sends
// one POST /mcp whose body is exactly 16 MiB of that shape (padded with trailing spaces) and
// reads the answer to the end. The peak is the host's VmHWM (the kernel's high-water mark of its
// resident set) once every client is done; "after" is its resident size a second later. A
// watcher samples the resident size every 10 ms and kills the host when it passes the ceiling,
// so that a run cannot take the machine's memory: such a row reads "> ceiling". The desktop
// program's own peak is its resident size without the host (about 170 MiB) plus the growth.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "loopback.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kBodyBytes = 16 * 1024 * 1024;

// Repeats the element (each followed by a comma but the last) between the opening and the
// closing text, then pads with spaces to exactly kBodyBytes.
std::string repeated(const std::string& open, const std::string& element, const std::string& close) {
  std::string body = open;
  while (body.size() + element.size() + 1 + close.size() <= kBodyBytes) body.append(element).push_back(',');
  if (body.back() == ',') body.pop_back();
  body += close;
  body.resize(kBodyBytes, ' ');
  return body;
}

std::string numbered_members() {
  std::string body = "{";
  for (std::size_t i = 0; body.size() + 32 < kBodyBytes; ++i) body += "\"" + std::to_string(i) + "\":0,";
  body.back() = '}';
  body.resize(kBodyBytes, ' ');
  return body;
}

std::string padded(const std::string& before, const std::string& after) {
  std::string body = before;
  body.append(kBodyBytes - before.size() - after.size(), 'x');
  return body + after;
}

struct Shape {
  const char* name;
  std::function<std::string()> body;
};

const Shape kShapes[] = {
    {"[{},{},...]", [] { return repeated("[", "{}", "]"); }},
    {"[[],[],...]", [] { return repeated("[", "[]", "]"); }},
    {"[1,1,...]", [] { return repeated("[", "1", "]"); }},
    {"[\"a\",\"a\",...]", [] { return repeated("[", "\"a\"", "]"); }},
    {"{\"0\":0,\"1\":0,...}", numbered_members},
    {"id [{},{},...] echoed", [] { return repeated(R"({"method":"ping","id":[)", "{}", "]}"); }},
    {"id [1,1,...] echoed", [] { return repeated(R"({"method":"ping","id":[)", "1", "]}"); }},
    {"one 16 MiB string", [] { return padded(R"({"id":1,"method":"ping","pad":")", "\"}"); }},
    {"16 MiB method echoed", [] { return padded(R"({"id":1,"method":")", "\"}"); }},
    {"spaces, then ping",
     [] {
       std::string ping = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
       return std::string(kBodyBytes - ping.size(), ' ') + ping;
     }},
    // The reader's error text writes each line feed it quotes in eight bytes.
    {"line feeds, then B", [] { return std::string(kBodyBytes - 1, '\n') + "B"; }},
};

std::uint16_t free_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

// The status field of the process in KiB; 0 when it cannot be read (the process is gone).
std::size_t status_kib(pid_t pid, const char* field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  const std::string prefix = std::string(field) + ":";
  for (std::string line; std::getline(status, line);)
    if (line.starts_with(prefix)) return std::stoul(line.substr(prefix.size()));
  return 0;
}

// Sends the request and reads the answer to the end: the status line's code, or 0 when the host
// closed without answering.
int exchange(std::uint16_t port, const std::string& head, const std::string& body) {
  int fd = connect_loopback(port);
  if (fd < 0) return 0;
  bool sent = true;
  for (const std::string* part : {&head, &body})
    for (std::size_t done = 0; sent && done < part->size();) {
      ssize_t n = ::send(fd, part->data() + done, part->size() - done, MSG_NOSIGNAL);
      sent = n > 0;
      if (sent) done += static_cast<std::size_t>(n);
    }
  std::string answer;
  char chunk[65536];
  for (ssize_t n; (n = ::recv(fd, chunk, sizeof chunk, 0)) > 0;)
    if (answer.size() < 16) answer.append(chunk, static_cast<std::size_t>(n));
  ::close(fd);
  return answer.starts_with("HTTP/1.1 ") ? std::atoi(answer.c_str() + 9) : 0;
}

bool healthy(std::uint16_t port) {
  return exchange(port, "GET /health HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n", "") == 200;
}

pid_t start_host(const char* program, std::uint16_t port, const std::filesystem::path& folder) {
  std::vector<std::string> env_strings;
  for (char** e = environ; *e; ++e) env_strings.emplace_back(*e);
  env_strings.push_back("QUILLO_NOTES_MCP_PORT=" + std::to_string(port));
  env_strings.push_back("QUILLO_NOTES_DATA_DIR=" + folder.string());
  std::vector<char*> env;
  for (auto& s : env_strings) env.push_back(s.data());
  env.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, (folder / "host.err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  char* argv[] = {const_cast<char*>(program), nullptr};
  pid_t pid = -1;
  int failed = ::posix_spawn(&pid, program, &actions, nullptr, argv, env.data());
  posix_spawn_file_actions_destroy(&actions);
  return failed == 0 ? pid : -1;
}

double mib(std::size_t kib) { return static_cast<double>(kib) / 1024.0; }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 4) {
    std::fprintf(stderr, "usage: mcp_parse_memory_bench <mcp_http_test_host> [clients] [ceiling MiB]\n");
    return 2;
  }
  const char* host_program = argv[1];
  const int clients = argc > 2 ? std::atoi(argv[2]) : 64;
  const std::size_t ceiling_kib = (argc > 3 ? std::strtoul(argv[3], nullptr, 10) : 2560) * 1024;
  ::signal(SIGPIPE, SIG_IGN);
  std::printf("%d clients, each one POST of %zu bytes; %u cores; ceiling %.0f MiB\n", clients, kBodyBytes,
              std::thread::hardware_concurrency(), mib(ceiling_kib));
  std::printf("%-24s %8s %8s %9s %10s %10s %10s %8s\n", "shape", "answered", "refused", "base_MiB", "peak_MiB",
              "growth_MiB", "after_MiB", "seconds");
  const std::filesystem::path root = std::filesystem::temp_directory_path() /
                                     ("quillo-parse-memory-" + std::to_string(::getpid()));
  int status = 0;
  for (const Shape& shape : kShapes) {
    const std::string body = shape.body();
    const std::filesystem::path folder = root / std::to_string(&shape - kShapes);
    std::filesystem::create_directories(folder);
    const std::uint16_t port = free_port();
    pid_t host = start_host(host_program, port, folder);
    if (host < 0) {
      std::fprintf(stderr, "cannot start %s\n", host_program);
      return 1;
    }
    bool up = false;
    for (int i = 0; i < 1200 && !(up = healthy(port)); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (!up) {
      std::fprintf(stderr, "the host did not answer on port %u\n", port);
      ::kill(host, SIGKILL);
      ::waitpid(host, nullptr, 0);
      return 1;
    }
    const std::size_t base = status_kib(host, "VmRSS");
    const std::string head = "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                             "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                             "\r\n\r\n";
    std::atomic<bool> done = false, stopped = false;
    std::thread watcher([&] {
      while (!done) {
        if (status_kib(host, "VmRSS") > ceiling_kib) {
          stopped = true;
          ::kill(host, SIGKILL);
          return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    });
    std::atomic<int> answered = 0, refused = 0;
    const auto began = Clock::now();
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c)
      threads.emplace_back([&] {
        int code = exchange(port, head, body);
        if (code == 200 || code == 202) ++answered;
        else ++refused;
      });
    for (auto& thread : threads) thread.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - began).count();
    done = true;
    watcher.join();
    const std::size_t peak = status_kib(host, "VmHWM");
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const std::size_t after = status_kib(host, "VmRSS");
    if (stopped) {
      std::printf("%-24s %8s %8s %9.0f %10s %10s %10s %8.1f\n", shape.name, "-", "-", mib(base),
                  ("> " + std::to_string(ceiling_kib / 1024)).c_str(), "-", "killed", seconds);
      status = 1;
    } else {
      std::printf("%-24s %8d %8d %9.0f %10.0f %10.0f %10.0f %8.1f\n", shape.name, answered.load(), refused.load(),
                  mib(base), mib(peak), mib(peak - base), mib(after), seconds);
    }
    std::fflush(stdout);
    ::kill(host, SIGKILL);
    ::waitpid(host, nullptr, 0);
    std::filesystem::remove_all(folder);
  }
  std::filesystem::remove_all(root);
  return status;
}
