#include "core/debug_log.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace quillo::core {
namespace {

std::string read_file(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

TEST(DebugLog, AppendsEachMessageAsOneLine) {
  char pattern[] = "/tmp/quillo-log-test.XXXXXX";
  std::filesystem::path folder = mkdtemp(pattern);
  std::filesystem::path log = folder / "debug.log";
  append_debug_line(log.c_str(), "[startup] one");
  append_debug_line(log.c_str(), "");
  append_debug_line(log.c_str(), "[insert] two");
  EXPECT_EQ(read_file(log), "[startup] one\n\n[insert] two\n");
  std::filesystem::remove_all(folder);
}

TEST(DebugLog, AMissingFolderIsSilentlyIgnored) {
  std::filesystem::path log = "/tmp/quillo-no-such-folder-for-tests/debug.log";
  append_debug_line(log.c_str(), "lost");
  EXPECT_FALSE(std::filesystem::exists(log.parent_path()));
}

TEST(DebugLog, ALinkAtThePathIsNotFollowed) {
  char pattern[] = "/tmp/quillo-log-test.XXXXXX";
  std::filesystem::path folder = mkdtemp(pattern);
  std::filesystem::path victim = folder / "someone-elses-file";
  std::ofstream(victim) << "untouched\n";
  std::filesystem::path log = folder / "debug.log";
  std::filesystem::create_symlink(victim, log);
  append_debug_line(log.c_str(), "[startup] ax_trusted_at_launch=true");
  EXPECT_EQ(read_file(victim), "untouched\n");
  std::filesystem::remove_all(folder);
}

TEST(DebugLog, WritesToTheFixedPathWithoutLosingConcurrentLines) {
  // The file is shared with every other run on the machine: look only for our own lines.
  std::string tag = "[test] debug-log " + std::to_string(::getpid()) + " ";
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) debug_log(tag + std::to_string(t * 100 + i));
    });
  for (auto& thread : threads) thread.join();
  std::istringstream lines(read_file(kDebugLogPath));
  int ours = 0;
  for (std::string line; std::getline(lines, line);)
    if (line.starts_with(tag)) ++ours;
  EXPECT_EQ(ours, 200);
}

}  // namespace
}  // namespace quillo::core
