// The single-instance guard with two real processes: the test is the running instance, the
// helper program a second start.
#include "framework/win32/single_instance_win32.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "event_loop.h"
#include "framework/win32/win32_text.h"

namespace quillo::framework::win32 {
namespace {

using testing::start_again;

std::string unique_identifier() {
  return "com.quillo.instance-test-" + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(::GetTickCount64());
}

TEST(SingleInstance, ASecondStartHandsItsArgumentsAndFolderToTheRunningOneAndEnds) {
  const std::string identifier = unique_identifier();
  testing::EventLoopThread loop;
  testing::Recorder<StartRequest> starts;
  DWORD loop_thread = 0;
  auto claimed = claim_single_instance(identifier, this_process_start());
  ASSERT_TRUE(claimed) << claimed.error();
  ASSERT_TRUE(*claimed);
  std::unique_ptr<InstanceGuard> guard = std::move(*claimed);
  Status listening = loop.run([&] {
    return guard->listen([&](StartRequest request) {
      loop_thread = ::GetCurrentThreadId();
      starts.add(std::move(request));
    });
  });
  ASSERT_TRUE(listening) << listening.error();

  std::filesystem::path folder = std::filesystem::temp_directory_path() / ("quillo-start-" + identifier);
  std::filesystem::create_directories(folder);
  EXPECT_EQ(start_again(identifier, {L"--flag", L"two words", L"n\u00f6te"}, folder.wstring()), 0u);
  // The running instance answers before it handles the start, so the second one ends at once.
  ASSERT_TRUE(testing::eventually([&] { return starts.size() >= 1; }));
  loop.run([] {});
  ASSERT_EQ(starts.size(), 1u);
  StartRequest got = starts.values()[0];
  ASSERT_EQ(got.args.size(), 6u);
  EXPECT_NE(got.args[0].find("quillo_win_framework_helper"), std::string::npos) << got.args[0];
  EXPECT_EQ(std::vector<std::string>(got.args.begin() + 1, got.args.end()),
            (std::vector<std::string>{"start", identifier, "--flag", "two words", "n\xc3\xb6te"}));
  EXPECT_EQ(std::filesystem::path(wide(got.cwd)), folder);
  EXPECT_EQ(loop_thread, loop.thread_id());

  // Once the running instance ends, the next start is the first.
  loop.run([&] { guard.reset(); });
  EXPECT_EQ(start_again(identifier, {}, folder.wstring()), 10u);
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

}  // namespace
}  // namespace quillo::framework::win32
