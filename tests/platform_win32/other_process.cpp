#include "tests/platform_win32/other_process.h"

#include <atomic>

namespace quillo::platform::win32::testing {

std::wstring path_beside_tests(const std::wstring& relative) {
  std::wstring path(MAX_PATH * 4, L'\0');
  path.resize(::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
  path.resize(path.find_last_of(L"\\/") + 1);
  return path + relative;
}

std::wstring helper_program_path() { return path_beside_tests(L"..\\helpers\\quillo_win_test_helper.exe"); }

namespace {

std::wstring unique_event_name(const wchar_t* what) {
  static std::atomic<int> counter{0};
  return L"Local\\quillo-test-" + std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(++counter) + L"-" +
         what;
}

std::wstring quoted(const std::wstring& argument) { return L"\"" + argument + L"\""; }

}  // namespace

std::string run_with_input(const std::wstring& program, const std::vector<std::wstring>& arguments,
                           const std::string& input) {
  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  HANDLE input_read, input_write, output_read, output_write;
  if (!::CreatePipe(&input_read, &input_write, &inherited, 0)) return {};
  if (!::CreatePipe(&output_read, &output_write, &inherited, 0)) return {};
  ::SetHandleInformation(input_write, HANDLE_FLAG_INHERIT, 0);
  ::SetHandleInformation(output_read, HANDLE_FLAG_INHERIT, 0);
  std::wstring command = quoted(program);
  for (const std::wstring& argument : arguments) command += L" " + quoted(argument);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input_read;
  startup.hStdOutput = output_write;
  startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process{};
  bool started = ::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
  ::CloseHandle(input_read);
  ::CloseHandle(output_write);
  std::string output;
  if (started) {
    DWORD written = 0;
    ::WriteFile(input_write, input.data(), static_cast<DWORD>(input.size()), &written, nullptr);
    ::CloseHandle(input_write);
    char chunk[4096];
    DWORD count = 0;
    while (::ReadFile(output_read, chunk, sizeof chunk, &count, nullptr) && count > 0) output.append(chunk, count);
    ::WaitForSingleObject(process.hProcess, 60'000);
    ::CloseHandle(process.hProcess);
    ::CloseHandle(process.hThread);
  } else {
    ::CloseHandle(input_write);
  }
  ::CloseHandle(output_read);
  return output;
}

HeldByOtherProcess::HeldByOtherProcess(const std::wstring& mode, const std::vector<std::wstring>& arguments) {
  std::wstring ready_name = unique_event_name(L"ready"), release_name = unique_event_name(L"release");
  ready_ = ::CreateEventW(nullptr, TRUE, FALSE, ready_name.c_str());
  release_ = ::CreateEventW(nullptr, TRUE, FALSE, release_name.c_str());
  std::wstring command = quoted(helper_program_path()) + L" " + mode;
  for (const std::wstring& argument : arguments) command += L" " + quoted(argument);
  command += L" " + ready_name + L" " + release_name;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process_)) {
    ended_ = true;
    return;
  }
  HANDLE waits[] = {ready_, process_.hProcess};
  holding_ = ::WaitForMultipleObjects(2, waits, FALSE, 60'000) == WAIT_OBJECT_0;
}

DWORD HeldByOtherProcess::release() {
  if (ended_) return status_;
  ::SetEvent(release_);
  ::WaitForSingleObject(process_.hProcess, 60'000);
  ::GetExitCodeProcess(process_.hProcess, &status_);
  ::CloseHandle(process_.hProcess);
  ::CloseHandle(process_.hThread);
  ended_ = true;
  return status_;
}

HeldByOtherProcess::~HeldByOtherProcess() {
  release();
  ::CloseHandle(ready_);
  ::CloseHandle(release_);
}

}  // namespace quillo::platform::win32::testing
