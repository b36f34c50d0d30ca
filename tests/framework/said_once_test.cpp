// A run without a reachable session bus says so once, not with every dialog and notification:
// the probe program opens two save dialogs and sends three notifications with the bus address
// pointing nowhere, and its standard error is counted.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

int lines_with(const std::string& text, const std::string& part) {
  std::istringstream lines(text);
  int count = 0;
  for (std::string line; std::getline(lines, line);)
    if (line.find(part) != std::string::npos) ++count;
  return count;
}

TEST(SaidOnce, AMissingSessionBusIsSaidOnceNotForEveryDialogAndNotification) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
  char pattern[] = "/tmp/quillo-said-once.XXXXXX";
  const std::filesystem::path folder = ::mkdtemp(pattern);
  std::filesystem::create_directories(folder / "runtime");
  std::filesystem::permissions(folder / "runtime", std::filesystem::perms::owner_all);
  const std::string errors = (folder / "stderr").string();

  std::vector<std::string> environment;
  for (char** entry = environ; *entry; ++entry) {
    const std::string_view variable = *entry;
    if (!variable.starts_with("DBUS_SESSION_BUS_ADDRESS=") && !variable.starts_with("GSETTINGS_BACKEND=") &&
        !variable.starts_with("HOME=") && !variable.starts_with("XDG_"))
      environment.emplace_back(variable);
  }
  environment.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=" + (folder / "no-bus").string());
  environment.push_back("HOME=" + folder.string());
  environment.push_back("XDG_RUNTIME_DIR=" + (folder / "runtime").string());
  std::vector<char*> envp;
  for (std::string& variable : environment) envp.push_back(variable.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  char program[] = QUILLO_STDERR_ONCE_PROBE;
  char* argv[] = {program, nullptr};
  pid_t child = 0;
  ASSERT_EQ(::posix_spawn(&child, program, &actions, nullptr, argv, envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

  std::ifstream file(errors);
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_EQ(lines_with(text, "dconf-WARNING"), 1) << text;
  EXPECT_EQ(lines_with(text, "quillo: the desktop notification could not be shown: no session bus: "), 1) << text;
  std::filesystem::remove_all(folder);
}

}  // namespace
