/*
 * Tests the debug log by writing real files and reading them back. Most tests give
 * append_debug_line a path in a fresh folder under /tmp and check what it leaves there, including
 * paths where something unexpected already stands. The last one calls debug_log from several
 * threads and reads the fixed path that all runs share, so it must pick out its own lines.
 */
#include "core/debug_log.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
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
  // The empty message still takes a line of its own, hence the two line breaks in a row.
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

// What another user may plant at the path in the shared folder: a FIFO (with and without a
// reader) never blocks the caller and gets no line, and a file of another user stays as it is.
TEST(DebugLog, AFifoAtThePathNeitherBlocksNorGetsALine) {
  char pattern[] = "/tmp/quillo-log-test.XXXXXX";
  std::filesystem::path folder = mkdtemp(pattern);
  std::filesystem::path log = folder / "debug.log";
  ASSERT_EQ(::mkfifo(log.c_str(), 0666), 0);
  // A plain open of a FIFO for writing waits until a reader comes, so the call runs on its own
  // thread where the test can time it.
  auto without_reader = std::async(std::launch::async, [&] { append_debug_line(log.c_str(), "[startup] one"); });
  if (without_reader.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    ::close(::open(log.c_str(), O_RDONLY | O_NONBLOCK));  // lets the blocked open go before failing
    // FAIL leaves the test, and the future's destructor then waits for the thread, which is why
    // the open had to be released first.
    FAIL() << "the open of a FIFO without a reader blocked";
  }
  // With O_NONBLOCK this open succeeds at once without a writer, and from here on the FIFO has a
  // reader that could receive a line.
  int reader = ::open(log.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  append_debug_line(log.c_str(), "[startup] two");
  char byte;
  // A read of 0 means the FIFO is empty and has no writer; a line that got in would make it 1.
  EXPECT_EQ(::read(reader, &byte, 1), 0) << "a line reached the FIFO";
  ::close(reader);
  std::filesystem::remove_all(folder);
}

TEST(DebugLog, AFileOfAnotherUserIsNotWrittenTo) {
  if (::geteuid() != 0) GTEST_SKIP() << "making a file of another user needs root";
  char pattern[] = "/tmp/quillo-log-test.XXXXXX";
  std::filesystem::path folder = mkdtemp(pattern);
  std::filesystem::path log = folder / "debug.log";
  std::ofstream(log) << "theirs\n";
  ASSERT_EQ(::chown(log.c_str(), 65534, 65534), 0);
  // Open to writing for everyone, so it is the owner and not the mode that must stop the line.
  ASSERT_EQ(::chmod(log.c_str(), 0666), 0);
  append_debug_line(log.c_str(), "[startup] ours");
  EXPECT_EQ(read_file(log), "theirs\n");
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
  // Four threads with 50 lines each. Two messages run together on one line would count once and
  // miss the total.
  EXPECT_EQ(ours, 200);
}

}  // namespace
}  // namespace quillo::core
