/*
 * Runs a Node script as a child process with pipes on its standard input and output, and returns
 * its output line by line as JSON. The constructor starts the child, next_line() collects and
 * splits its output, and the destructor ends it. A failed start does not throw: next_line() then
 * returns null, so callers must check the first line.
 */
#include "node_stand_in.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

extern char** environ;

namespace quillo::cloud::testing {

std::string source_path(const std::string& relative) {
  const char* root = std::getenv("QUILLO_SOURCE_DIR");
  return std::string(root ? root : ".") + "/" + relative;
}

NodeStandIn::NodeStandIn(const std::string& script, const std::vector<std::string>& arguments) {
  int in[2], out[2];
  // O_CLOEXEC leaves the child only its copies on 0 and 1. If it inherited the write end of its
  // own input, closing ours would never end that input.
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  std::vector<std::string> command{"node", source_path(script)};
  command.insert(command.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& argument : command) argv.push_back(argument.data());
  argv.push_back(nullptr);
  int spawned = ::posix_spawnp(&pid_, "node", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  input_ = in[1];
  output_ = out[0];
  if (spawned != 0) pid_ = -1;
}

NodeStandIn::~NodeStandIn() {
  // Must come before waitpid(), since the closed input is what makes the child exit.
  if (input_ >= 0) ::close(input_);
  if (output_ >= 0) ::close(output_);
  if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
}

SortedJson NodeStandIn::next_line() {
  // One read can bring several lines or part of one; the rest stays buffered for the next call.
  // The 20 s apply to each wait.
  while (buffered_.find('\n') == std::string::npos) {
    pollfd ready{output_, POLLIN, 0};
    if (::poll(&ready, 1, 20000) <= 0) return nullptr;
    char chunk[65536];
    ssize_t n = ::read(output_, chunk, sizeof chunk);
    if (n <= 0) return nullptr;
    buffered_.append(chunk, static_cast<std::size_t>(n));
  }
  std::size_t end = buffered_.find('\n');
  std::string line = buffered_.substr(0, end);
  buffered_.erase(0, end + 1);
  return SortedJson::parse(line, nullptr, false);
}

}  // namespace quillo::cloud::testing
