#include "audio/own_processes.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>

#include "audio/testing/eventually.h"

namespace quillo::audio {
namespace {

TEST(OwnPlaybackProcesses, TheProgramAndTheWebviewHelpersItStarted) {
  const std::vector<RunningProcess> table = {
      {1, 0, "systemd"},
      {100, 1, "quillo"},
      {101, 100, "WebKitWebProces"},  // the command name as the system cuts it
      {102, 100, "WebKitNetworkPr"},
      {103, 101, "WebKitGPUProces"},
      {104, 100, "firefox-esr"},       // opened by the desktop for a link
      {105, 104, "WebKitWebProces"},   // a helper of that other application
      {106, 1, "WebKitWebProces"},     // another program's webview
      {107, 100, "xdg-open"},
  };
  const struct {
    const char* what;
    std::uint32_t root;
    ProcessIds own;
  } cases[] = {
      {"the program with its helpers and theirs", 100, {100, 101, 102, 103}},
      {"a process without children", 107, {107}},
      {"a process not in the table", 999, {999}},
  };
  for (const auto& c : cases) {
    ProcessIds own = own_playback_processes(c.root, table);
    std::sort(own.begin(), own.end());
    EXPECT_EQ(own, c.own) << c.what;
  }
}

TEST(OwnPlaybackProcesses, ATableThatLoopsEnds) {
  const std::vector<RunningProcess> table = {{100, 101, "WebKitWebProces"}, {101, 100, "WebKitWebProces"}};
  EXPECT_EQ(own_playback_processes(100, table), (ProcessIds{100, 101}));
}

TEST(WebviewHelper, KnowsWebKitsProcessesByName) {
  for (const char* name : {"WebKitWebProces", "WebKitWebProcess", "WebKitNetworkPr", "WebKitGPUProces"})
    EXPECT_TRUE(is_webview_helper(name)) << name;
  for (const char* name : {"", "quillo", "webkit", "MiniBrowser", "pacat"}) EXPECT_FALSE(is_webview_helper(name)) << name;
}

// A child started from a file named like WebKit's web process, the name holding blanks and a
// parenthesis as a hostile name may, is found with its parent in the system's table.
TEST(RunningProcesses, FindsAChildWithItsParentAndName) {
  namespace fs = std::filesystem;
  fs::path dir = fs::temp_directory_path() / ("quillo-own-processes-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  for (const char* name : {"WebKitWebProcess", "odd) name ("}) {
    fs::path link = dir / name;
    fs::create_symlink("/bin/sleep", link);
    pid_t child = ::fork();
    if (child == 0) {
      ::execl(link.c_str(), name, "30", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    const std::string command_name = std::string(name).substr(0, 15);
    std::vector<RunningProcess> table;
    std::optional<RunningProcess> found;
    // Until exec has run the child carries the test's name.
    bool named = testing::eventually([&] {
      table = running_processes();
      auto it = std::find_if(table.begin(), table.end(), [&](const RunningProcess& p) { return p.id == std::uint32_t(child); });
      found = it == table.end() ? std::nullopt : std::make_optional(*it);
      return found && found->name == command_name;
    }, std::chrono::seconds(5), std::chrono::milliseconds(5));
    EXPECT_TRUE(named) << name;
    ASSERT_TRUE(found) << name;
    EXPECT_EQ(found->parent_id, std::uint32_t(::getpid())) << name;
    EXPECT_EQ(own_playback_processes(::getpid(), table).size(), is_webview_helper(name) ? 2u : 1u) << name;
    ::kill(child, SIGTERM);
    ::waitpid(child, nullptr, 0);
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace quillo::audio
