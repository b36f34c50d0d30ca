// Starts the tests' helper program (test_helper.cpp, beside the test programs in ../helpers)
// holding something until it is let go.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace quillo::platform::win32::testing {

// The helper program's path.
std::wstring helper_program_path();

class HeldByOtherProcess {
 public:
  // Runs the helper in this mode with these arguments, then its READY and RELEASE event names,
  // and waits until it holds what it was asked to (or has ended).
  HeldByOtherProcess(const std::wstring& mode, const std::vector<std::wstring>& arguments);
  ~HeldByOtherProcess();
  HeldByOtherProcess(const HeldByOtherProcess&) = delete;
  HeldByOtherProcess& operator=(const HeldByOtherProcess&) = delete;

  bool holding() const { return holding_; }
  DWORD process_id() const { return process_.dwProcessId; }
  // Lets go and waits for the helper's exit status.
  DWORD release();

 private:
  HANDLE ready_ = nullptr, release_ = nullptr;
  PROCESS_INFORMATION process_{};
  bool holding_ = false;
  bool ended_ = false;
  DWORD status_ = 0;
};

}  // namespace quillo::platform::win32::testing
