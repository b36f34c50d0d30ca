/*
 * Starts child processes on behalf of tests, in two ways. `run_with_input` feeds a program through
 * pipes and collects its output until it ends. `HeldByOtherProcess` keeps a helper running between
 * two named events: the helper signals the first once it holds its resource, and `release()`
 * signals the second and collects the exit status. The object owns both events and the process
 * handles until then.
 */
#include "tests/platform_win32/other_process.h"

#include <atomic>
#include <cstdio>
#include <string>

namespace quillo::platform::win32::testing {

std::wstring path_beside_tests(const std::wstring& relative) {
  // The buffer shrinks to the length Windows reports, then to just after the last separator:
  // `C:\t\a.exe` leaves `C:\t\`, to which the relative path is added.
  std::wstring path(MAX_PATH * 4, L'\0');
  path.resize(::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
  path.resize(path.find_last_of(L"\\/") + 1);
  return path + relative;
}

std::wstring helper_program_path() { return path_beside_tests(L"..\\helpers\\quillo_win_test_helper.exe"); }

namespace {

// The process id keeps parallel test programs apart and the counter keeps names apart within one:
// process 120 gets `Local\quillo-test-120-1-ready`, then `Local\quillo-test-120-2-release`.
std::wstring unique_event_name(const wchar_t* what) {
  static std::atomic<int> counter{0};
  return L"Local\\quillo-test-" + std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(++counter) + L"-" +
         what;
}

// Nothing is escaped, so an argument must not contain a quote or end in a backslash.
std::wstring quoted(const std::wstring& argument) { return L"\"" + argument + L"\""; }

}  // namespace

std::string run_with_input(const std::wstring& program, const std::vector<std::wstring>& arguments,
                           const std::string& input) {
  // Both pipes are created inheritable, then this side's ends are taken out of inheritance.
  // Otherwise the child would hold a write end of its own input and never see it end.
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
  // The child's ends are closed here right after the start; while this process kept `output_write`
  // open, the read loop below could not reach the end of the output.
  bool started = ::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
  ::CloseHandle(input_read);
  ::CloseHandle(output_write);
  std::string output;
  if (started) {
    // Closing the input after writing tells the child that no more requests follow. Reading then
    // goes on until the child's side of the output pipe is closed.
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
  // Both events are manual-reset and start unsignalled, so a signal stays set until it is reset,
  // even if it comes before the other side waits.
  ready_ = ::CreateEventW(nullptr, TRUE, FALSE, ready_name.c_str());
  release_ = ::CreateEventW(nullptr, TRUE, FALSE, release_name.c_str());
  std::wstring command = quoted(helper_program_path()) + L" " + mode;
  for (const std::wstring& argument : arguments) command += L" " + quoted(argument);
  // The helper receives the event names as its last two arguments, after those of the mode.
  command += L" " + ready_name + L" " + release_name;
  // A helper that ends before it holds anything is started again: Wine on a loaded machine has
  // refused one now and then. What this side holds is never let go in between, so a refusal that
  // our code causes still fails every attempt.
  for (int attempt = 1;; ++attempt) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    // Each attempt has a new process, so `release()` must wait for it instead of returning the
    // previous status.
    ended_ = false;
    if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process_)) {
      start_error_ = ::GetLastError();
      // No process exists here, so marking it ended keeps `release()` and the destructor away from
      // its handles.
      ended_ = true;
      return;
    }
    HANDLE waits[] = {ready_, process_.hProcess};
    // If both handles are signalled the lower index wins, so readiness counts first. An early exit
    // or a minute without an answer counts as not holding.
    holding_ = ::WaitForMultipleObjects(2, waits, FALSE, 60'000) == WAIT_OBJECT_0;
    if (holding_ || attempt == 3) return;
    // `release()` collects the failed helper's status but also sets the release event, which must
    // be reset or the next helper would let go at once.
    std::fprintf(stderr, "the test helper ended with status %lu before it held anything; starting it again\n",
                 static_cast<unsigned long>(release()));
    ::ResetEvent(release_);
  }
}

std::string HeldByOtherProcess::why_not_holding() {
  if (holding_) return "it holds";
  if (start_error_ != 0) return "the helper did not start (system error " + std::to_string(start_error_) + ")";
  return "the helper ended with status " + std::to_string(release()) + " before it held anything, three times";
}

DWORD HeldByOtherProcess::release() {
  // Later calls return the stored status, so a test may release early and the destructor can still
  // call this.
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
  // The helper is let go and waited for before the events it depends on are closed.
  release();
  ::CloseHandle(ready_);
  ::CloseHandle(release_);
}

}  // namespace quillo::platform::win32::testing
