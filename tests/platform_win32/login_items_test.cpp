// Launch at login on Windows: the process runner's command line, read back by a real child,
// and the Run value written and deleted by Wine's own reg.exe, read back from the registry.
#include <gtest/gtest.h>

#include <windows.h>

#include <fstream>

#include "core/folders.h"
#include "platform/utf16.h"
#include "shell/login_items.h"
#include "tests/platform_win32/other_process.h"

namespace quillo::shell {
namespace {

// These tests act on the real system: they start child processes, change the current user's
// registry and ask Windows for its folders. The runner tests pass this path, in UTF-8, to
// `CreateProcessRunner`, and the child's output file or exit code shows what arrived. The login
// item test compares `run_value()` with the running program's path after each change, so its steps
// depend on their order.
std::string helper() {
  std::wstring path = platform::win32::testing::helper_program_path();
  return platform::to_utf8(std::u16string(path.begin(), path.end()));
}

// Backslashes count double only in front of a quote: the two in `back\\"slash` must become four,
// plus one to escape the quote, while those inside `\\server\share` stay as they are.
TEST(Win32ProcessRunner, EveryArgumentArrivesAsItWasGiven) {
  const std::vector<std::string> arguments{
      "plain", "two words", "", "quote\"inside", "trailing\\", "back\\\\\"slash", "tab\there", "dir\\ with\\ space\\",
      "caf\xC3\xA9 \xE2\x9C\x93", "\"", "\\\\server\\share",
  };
  std::filesystem::path out = std::filesystem::temp_directory_path() / ("quillo-args-" + std::to_string(::GetCurrentProcessId()));
  std::vector<std::string> call{"write-arguments", out.string()};
  call.insert(call.end(), arguments.begin(), arguments.end());
  CreateProcessRunner runner;
  Result<int> status = runner.run(helper(), call);
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(*status, 0);
  // The helper's file holds one argument per line, so an empty argument comes back as an empty
  // line and no argument here may contain a newline.
  std::ifstream in(out, std::ios::binary);
  std::vector<std::string> received;
  for (std::string line; std::getline(in, line);) received.push_back(line);
  // Windows refuses to delete a file that this stream still has open, so it is closed first.
  in.close();
  std::filesystem::remove(out);
  EXPECT_EQ(received, arguments);
}

TEST(Win32ProcessRunner, GivesTheExitCodeOrTheReasonItCouldNotStart) {
  CreateProcessRunner runner;
  EXPECT_EQ(*runner.run(helper(), {"exit", "7"}), 7);
  Result<int> missing = runner.run("C:\\nowhere\\reg.exe", {});
  ASSERT_FALSE(missing);
  // The codes are the HRESULT forms of system errors 2 (file not found) and 3 (path not found); a
  // missing folder may give either.
  EXPECT_TRUE(missing.error().ends_with("(0x80070002)") || missing.error().ends_with("(0x80070003)")) << missing.error();
}

std::optional<std::wstring> run_value() {
  wchar_t value[2048];
  // The size is in bytes, not characters: 2048 wide characters make 4096.
  DWORD size = sizeof value;
  LSTATUS status = ::RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Run", L"Quillo",
                                  RRF_RT_REG_SZ, nullptr, value, &size);
  if (status != ERROR_SUCCESS) return std::nullopt;
  return std::wstring(value);
}

TEST(Win32LoginItems, TheRegToolWritesAndDeletesTheRunValue) {
  LoginItems& items = system_login_items();
  ASSERT_TRUE(items.set_launch_at_login(true));
  wchar_t program[MAX_PATH * 4];
  DWORD length = ::GetModuleFileNameW(nullptr, program, MAX_PATH * 4);
  // The stored path is expected in quotes, so that a folder name with spaces does not split the
  // command.
  EXPECT_EQ(run_value(), std::optional<std::wstring>(L"\"" + std::wstring(program, length) + L"\""));
  ASSERT_TRUE(items.set_launch_at_login(false));
  EXPECT_EQ(run_value(), std::nullopt);
  EXPECT_TRUE(items.set_launch_at_login(false));  // nothing to delete is no failure
}

TEST(Win32UserFolders, AreTheProfilesKnownFolders) {
  wchar_t local[MAX_PATH * 4];
  DWORD length = ::GetEnvironmentVariableW(L"LOCALAPPDATA", local, MAX_PATH * 4);
  // A length of 0 means the variable is unset or empty, which would leave nothing to compare with.
  ASSERT_GT(length, 0u);
  EXPECT_EQ(core::local_app_data_dir(), std::optional<std::filesystem::path>(std::wstring(local, length)));
  EXPECT_EQ(core::user_cache_dir(), core::local_app_data_dir());
  auto runtime = core::user_runtime_dir();
  ASSERT_TRUE(runtime);
  EXPECT_TRUE(std::filesystem::is_directory(*runtime));
  auto program = core::running_executable_path();
  ASSERT_TRUE(program);
  EXPECT_EQ(program->filename(), "login_items_tests.exe");
}

}  // namespace
}  // namespace quillo::shell
