// The sidecar program as MCP clients run it: a child process fed on standard input. The same
// table runs against the Windows build under Wine when QUILLO_SIDECAR_UNDER_TEST names its .exe
// (started through the command in QUILLO_WINE, "wine" by default).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <thread>

#include "mcp_host/settings.h"
#include "notes_file/notes_test_support.h"

extern char** environ;

namespace quillo::sidecar {
namespace {

using notes_file::testing::TempNotesDir;

struct SidecarRun {
  int status = -1;  // the exit status, or -1 when it did not exit normally
  std::string out;
  std::string err;
};

// Runs the sidecar with these arguments, writes the input and closes it, and collects both
// outputs. With close_output the reading end of standard output is closed before any input.
std::string sidecar_path() {
  const char* under_test = std::getenv("QUILLO_SIDECAR_UNDER_TEST");
  return under_test != nullptr && *under_test != '\0' ? under_test : SIDECAR_PATH;
}

bool testing_windows_build() { return sidecar_path().ends_with(".exe"); }

// The command line that starts the sidecar: the program itself, or Wine and the program.
std::vector<std::string> sidecar_command() {
  if (!testing_windows_build()) return {sidecar_path()};
  const char* wine = std::getenv("QUILLO_WINE");
  return {wine != nullptr && *wine != '\0' ? wine : "wine", sidecar_path()};
}

SidecarRun run_sidecar(const std::vector<std::string>& args, const std::string& input, bool close_output = false) {
  int in[2], out[2], err[2];
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  std::vector<std::string> arguments = sidecar_command();
  arguments.insert(arguments.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  if (spawned != 0) return {};
  if (close_output) ::close(out[0]);

  std::thread writer([fd = in[1], input] {
    ::signal(SIGPIPE, SIG_IGN);  // the sidecar may stop reading early
    std::string_view left = input;
    while (!left.empty()) {
      ssize_t n = ::write(fd, left.data(), left.size());
      if (n <= 0) break;
      left.remove_prefix(static_cast<std::size_t>(n));
    }
    ::close(fd);
  });
  SidecarRun run;
  std::vector<pollfd> fds{{err[0], POLLIN, 0}};
  if (!close_output) fds.push_back({out[0], POLLIN, 0});
  char chunk[65536];
  while (!fds.empty() && ::poll(fds.data(), fds.size(), 20000) > 0) {
    for (std::size_t i = 0; i < fds.size();) {
      if (fds[i].revents == 0) {
        ++i;
        continue;
      }
      ssize_t n = ::read(fds[i].fd, chunk, sizeof chunk);
      if (n > 0) {
        (fds[i].fd == err[0] ? run.err : run.out).append(chunk, static_cast<std::size_t>(n));
        ++i;
      } else {
        ::close(fds[i].fd);
        fds.erase(fds.begin() + static_cast<std::ptrdiff_t>(i));
      }
    }
  }
  writer.join();
  // A sidecar that stopped answering without ending (its outputs silent for 20 s) is ended here,
  // so that a hang fails the case instead of holding the suite.
  int status = 0;
  pid_t ended = 0;
  for (int tries = 0; tries < 100 && (ended = ::waitpid(pid, &status, WNOHANG)) == 0; ++tries) ::usleep(50'000);
  if (ended == 0) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  }
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

const std::string kPing = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
const std::string kPong = R"({"id":1,"jsonrpc":"2.0","result":{}})";
const std::string kUsage = "Usage: quillo-notes-mcp-server serve --stdio\n";

TEST(Sidecar, ServesOnlyWhenAnArgumentIsStdio) {
  TempNotesDir dir;
  const struct {
    std::vector<std::string> args;
    bool serves;
  } cases[] = {
      {{}, false},
      {{"serve"}, false},
      {{"--STDIO"}, false},
      {{"--stdio=1"}, false},
      {{"serve", "stdio"}, false},
      {{"--stdio"}, true},
      {{"serve", "--stdio"}, true},
      {{"--stdio", "serve"}, true},
      {{"x", "--stdio", "--port", "1"}, true},
  };
  for (const auto& c : cases) {
    SidecarRun run = run_sidecar(c.args, kPing + "\n");
    std::string shown = ::testing::PrintToString(c.args);
    if (c.serves) {
      EXPECT_EQ(run.status, 0) << shown;
      EXPECT_EQ(run.out, kPong + "\n") << shown;
      EXPECT_EQ(run.err, "") << shown;
    } else {
      EXPECT_EQ(run.status, 2) << shown;
      EXPECT_EQ(run.out, "") << shown;
      EXPECT_EQ(run.err, kUsage) << shown;
    }
  }
}

TEST(Sidecar, ReadsOneMessagePerLine) {
  TempNotesDir dir;
  const std::string ping_null = R"({"id":null,"method":"ping"})";
  const std::string pong_null = R"({"id":null,"jsonrpc":"2.0","result":{}})";
  const std::string notification = R"({"jsonrpc":"2.0","method":"notifications/initialized"})";
  const struct {
    const char* name;
    std::string input;
    int status;
    std::string out;
    std::string err_start;
  } cases[] = {
      {"empty input", "", 0, "", ""},
      {"blank lines", "\n\n   \n\t\r\n\xe3\x80\x80\n", 0, "", ""},
      {"one request", kPing + "\n", 0, kPong + "\n", ""},
      {"CR LF", kPing + "\r\n" + ping_null + "\r\n", 0, kPong + "\n" + pong_null + "\n", ""},
      {"no final line feed", kPing + "\n" + ping_null, 0, kPong + "\n" + pong_null + "\n", ""},
      {"notifications get no line", notification + "\n" + ping_null + "\n" + notification, 0, pong_null + "\n", ""},
      {"blank lines between", "\n" + kPing + "\n \n\n" + kPing + "\n", 0, kPong + "\n" + kPong + "\n", ""},
      {"trailing text ends the run", kPing + "\n" + kPing + " x\n" + kPing + "\n", 1, kPong + "\n",
       "[json.exception.parse_error.101]"},
      {"not JSON", "ping\n", 1, "", "[json.exception.parse_error.101]"},
      {"invalid UTF-8", kPing + "\n\xff\xfe\n" + kPing + "\n", 1, kPong + "\n", "Standard input is not valid UTF-8"},
      {"invalid UTF-8 in a string", "{\"id\":1,\"method\":\"p\xc3\"}\n", 1, "", "Standard input is not valid UTF-8"},
      {"too deep", std::string(200, '[') + std::string(200, ']') + "\n", 1, "", "JSON nesting is deeper"},
  };
  for (const auto& c : cases) {
    SidecarRun run = run_sidecar({"serve", "--stdio"}, c.input);
    EXPECT_EQ(run.status, c.status) << c.name;
    EXPECT_EQ(run.out, c.out) << c.name;
    EXPECT_TRUE(run.err.starts_with(c.err_start)) << c.name << ": " << run.err;
    if (c.status == 1) {
      EXPECT_TRUE(run.err.ends_with("\n")) << c.name;
      EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << c.name;
    }
  }
}

// The JSON reader stops at a NUL byte as at the end of its input; a line holding one is still
// not one JSON value, wherever the byte stands, and nothing after it is read.
TEST(Sidecar, ALineThatIsNotWhollyOneJsonValueEndsTheRunWithStatusOne) {
  TempNotesDir dir;
  using namespace std::string_literals;
  const std::string nul = "\0"s;
  const struct {
    const char* name;
    std::string line;
    std::size_t column;
  } cases[] = {
      {"a NUL and garbage after the message", kPing + nul + "garbage", kPing.size() + 1},
      {"a NUL alone after the message", kPing + nul, kPing.size() + 1},
      {"a NUL and a second message", kPing + "  " + nul + kPing, kPing.size() + 3},
      {"a NUL before the message", nul + kPing, 1},
      {"a NUL inside a string", R"({"id":1,"method":"pi)" + nul + R"(ng"})", 21},
      {"a NUL among blanks", "  " + nul + " ", 3},
  };
  for (const auto& c : cases) {
    SidecarRun run = run_sidecar({"serve", "--stdio"}, kPing + "\n" + c.line + "\n" + kPing + "\n");
    EXPECT_EQ(run.status, 1) << c.name;
    EXPECT_EQ(run.out, kPong + "\n") << c.name << ": only the line before is answered";
    const std::string column = std::to_string(c.column);
    EXPECT_EQ(run.err, "Standard input is not JSON: a NUL byte at column " + column + " of the line\n") << c.name;
  }
}

TEST(Sidecar, AnswersAPipelinedStreamInOrder) {
  TempNotesDir dir;
  std::string input, expected;
  for (int i = 0; i < 2000; ++i) {
    input += R"({"jsonrpc":"2.0","id":)" + std::to_string(i) + R"(,"method":"ping"})" "\n";
    expected += R"({"id":)" + std::to_string(i) + R"(,"jsonrpc":"2.0","result":{}})" "\n";
  }
  SidecarRun run = run_sidecar({"serve", "--stdio"}, input);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, expected);
}

TEST(Sidecar, WritesNotesWhenTheSwitchIsOn) {
  TempNotesDir dir;
  const std::string create = R"({"id":1,"method":"tools/call","params":{"name":"create_note",)"
                             R"("arguments":{"title":"From the sidecar","content":"c"}}})";
  SidecarRun refused = run_sidecar({"serve", "--stdio"}, create + "\n");
  EXPECT_NE(refused.out.find("write access is disabled"), std::string::npos) << refused.out;
  EXPECT_FALSE(std::filesystem::exists(dir.file()));

  std::ofstream(dir.folder() / mcp_host::kMcpSettingsFileName) << R"({"readWriteEnabled": true})";
  SidecarRun created = run_sidecar({"serve", "--stdio"}, create + "\n");
  EXPECT_EQ(created.status, 0);
  EXPECT_TRUE(created.out.starts_with(R"({"id":1,"jsonrpc":"2.0","result":{"content":[{"text":"{\n)")) << created.out;
  EXPECT_NE(dir.read().find("From the sidecar"), std::string::npos);
}

// A FIFO in notes.json's place that nothing writes into: each tool answers at once with the
// refusal, and the run goes on.
TEST(Sidecar, AFifoAsTheNotesFileIsRefusedAtOnceAndTheRunGoesOn) {
  if (testing_windows_build()) GTEST_SKIP() << "a FIFO in the notes folder is a POSIX file";
  TempNotesDir dir;
  ASSERT_EQ(::mkfifo(dir.file().c_str(), 0600), 0);
  const std::string list = R"({"id":2,"method":"tools/call","params":{"name":"list_notes","arguments":{}}})";
  SidecarRun run = run_sidecar({"serve", "--stdio"}, list + "\n" + kPing + "\n");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("Cannot use " + dir.file().string() + ": it is a FIFO, not a regular file"), std::string::npos)
      << run.out;
  EXPECT_TRUE(run.out.ends_with(kPong + "\n")) << run.out;
}

TEST(Sidecar, AFailedWriteEndsTheRunWithStatusOne) {
  TempNotesDir dir;
  SidecarRun run = run_sidecar({"serve", "--stdio"}, kPing + "\n" + kPing + "\n", true);
  EXPECT_EQ(run.status, 1);
  if (testing_windows_build()) {
    // The system's text for a pipe whose reader has gone: "being closed" on Windows, "not
    // connected" under Wine.
    EXPECT_TRUE(run.err.ends_with("(0x800700E8)\n") || run.err.ends_with("(0x800700E9)\n")) << run.err;
  } else {
    EXPECT_EQ(run.err, "Broken pipe\n");
  }
}

std::string command_output(const std::string& command) {
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return {};
  std::string output;
  char chunk[4096];
  while (std::size_t n = std::fread(chunk, 1, sizeof chunk, pipe)) output.append(chunk, n);
  EXPECT_EQ(::pclose(pipe), 0) << command;
  return output;
}

TEST(Sidecar, LinksNoGuiLibrary) {
  if (testing_windows_build()) {
    // Linked statically: it imports the system's own DLLs and nothing that would have to ship beside it.
    std::string imports = command_output("x86_64-w64-mingw32-objdump -p '" + sidecar_path() + "'");
    const std::set<std::string> system_dlls{"KERNEL32.dll", "msvcrt.dll", "ole32.dll", "SHELL32.dll", "ADVAPI32.dll"};
    std::size_t found = 0;
    for (std::size_t at = imports.find("DLL Name: "); at != std::string::npos; at = imports.find("DLL Name: ", at + 1)) {
      std::size_t start = at + 10;
      std::string dll = imports.substr(start, imports.find('\n', start) - start);
      EXPECT_TRUE(system_dlls.contains(dll)) << dll;
      ++found;
    }
    EXPECT_GT(found, 0u);
    return;
  }
  std::string dynamic = command_output("readelf -d " SIDECAR_PATH);
  EXPECT_NE(dynamic.find("NEEDED"), std::string::npos);
  for (const char* library : {"gtk", "gdk", "webkit", "javascriptcore", "glib"})
    EXPECT_EQ(dynamic.find(library), std::string::npos) << library;
}

}  // namespace
}  // namespace quillo::sidecar
