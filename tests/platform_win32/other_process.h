// Starts the tests' helper program (test_helper.cpp, beside the test programs in ../helpers)
// holding something until it is let go; runs a program of the build with its input given and
// its output taken.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace quillo::platform::win32::testing {

// The helper program's path.
std::wstring helper_program_path();
// The path of a file of the build, given relative to the test programs' folder.
std::wstring path_beside_tests(const std::wstring& relative);

// Runs the program with the arguments, its standard input the given bytes (then closed; a few
// lines, written whole before the output is read), and gives everything it writes to standard
// output; its standard error is the test's.
std::string run_with_input(const std::wstring& program, const std::vector<std::wstring>& arguments,
                           const std::string& input);

class HeldByOtherProcess {
 public:
  // Runs the helper in this mode with these arguments, then its READY and RELEASE event names,
  // and waits until it holds what it was asked to (or has ended).
  HeldByOtherProcess(const std::wstring& mode, const std::vector<std::wstring>& arguments);
  ~HeldByOtherProcess();
  HeldByOtherProcess(const HeldByOtherProcess&) = delete;
  HeldByOtherProcess& operator=(const HeldByOtherProcess&) = delete;

  bool holding() const { return holding_; }
  // Why it does not hold: the helper did not start, or ended (with its status) first.
  std::string why_not_holding();
  DWORD process_id() const { return process_.dwProcessId; }
  // Lets go and waits for the helper's exit status.
  DWORD release();

 private:
  HANDLE ready_ = nullptr, release_ = nullptr;
  PROCESS_INFORMATION process_{};
  bool holding_ = false;
  bool ended_ = false;
  DWORD status_ = 0;
  DWORD start_error_ = 0;
};

}  // namespace quillo::platform::win32::testing
