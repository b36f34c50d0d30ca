// The single-instance guard on Win32: the first start of the program holds a named mutex of the
// session and a message-only window named after the identifier; a later start finds the mutex
// taken, hands its command line and working folder to that window (WM_COPYDATA, the line of
// start_request.h), lets the running instance take the foreground, and ends.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include "core/result.h"
#include "framework/start_request.h"

namespace quillo::framework::win32 {

class InstanceGuard {
 public:
  InstanceGuard(HANDLE mutex, std::wstring window_class);
  ~InstanceGuard();  // stops answering and lets the next start be the first
  InstanceGuard(const InstanceGuard&) = delete;
  InstanceGuard& operator=(const InstanceGuard&) = delete;

  // Event-loop thread: starts answering later starts; on_start runs on this thread for each.
  Status listen(std::function<void(StartRequest)> on_start);

 private:
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

  HANDLE mutex_;
  std::wstring window_class_;
  HWND window_ = nullptr;
  std::function<void(StartRequest)> on_start_;
};

// This process's command line (UTF-8, the program first) and working folder.
StartRequest this_process_start();

// Either makes this process the running instance (a guard) or hands `start` over to the
// instance that runs already (null: this process should end with status 0).
Result<std::unique_ptr<InstanceGuard>> claim_single_instance(const std::string& identifier, const StartRequest& start);

}  // namespace quillo::framework::win32
