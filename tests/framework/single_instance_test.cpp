#include "framework/gtk/single_instance.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <condition_variable>
#include <mutex>

namespace quillo::framework::gtk {
namespace {

std::filesystem::path fresh_folder() {
  char pattern[] = "/tmp/quillo-instance-test.XXXXXX";
  return mkdtemp(pattern);
}

TEST(SingleInstance, ALaterStartHandsItsCommandLineToTheRunningOne) {
  std::filesystem::path dir = fresh_folder() / "runtime";  // missing: created on the way
  auto first = claim_single_instance(dir, "com.example.test", {{"first"}, "/"});
  ASSERT_TRUE(first) << first.error();
  ASSERT_TRUE(*first);
  struct stat info {};
  ASSERT_EQ(stat(dir.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<StartRequest> received;
  (*first)->listen([&](StartRequest request) {
    std::lock_guard lock(mutex);
    received.push_back(std::move(request));
    arrived.notify_all();
  });

  StartRequest second_start{{"/usr/bin/quillo", "--flag", "ünïcode"}, "/home/someone"};
  auto second = claim_single_instance(dir, "com.example.test", second_start);
  ASSERT_TRUE(second) << second.error();
  EXPECT_FALSE(*second) << "a second start must not become an instance of its own";
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(arrived.wait_for(lock, std::chrono::seconds(5), [&] { return !received.empty(); }));
    EXPECT_EQ(received[0].args, second_start.args);
    EXPECT_EQ(received[0].cwd, second_start.cwd);
  }

  // Once the running instance has ended, the next start runs on its own.
  first.value().reset();
  auto after = claim_single_instance(dir, "com.example.test", {{}, "/"});
  ASSERT_TRUE(after) << after.error();
  EXPECT_TRUE(*after);
  std::filesystem::remove_all(dir.parent_path());
}

TEST(SingleInstance, ARunningInstanceThatDoesNotAnswerIsAnError) {
  std::filesystem::path dir = fresh_folder();
  auto first = claim_single_instance(dir, "com.example.test", {{}, "/"});
  ASSERT_TRUE(first && *first);
  // Holds the lock but never listens: the hand-over cannot complete.
  std::filesystem::remove(dir / "com.example.test.sock");
  auto second = claim_single_instance(dir, "com.example.test", {{}, "/"});
  ASSERT_FALSE(second);
  EXPECT_NE(second.error().find("cannot reach the running instance"), std::string::npos) << second.error();
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace quillo::framework::gtk
