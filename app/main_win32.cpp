// The desktop program on Windows. Without a WebView2 runtime nothing of the program runs: no
// profile migration, no notes or settings read or written; the user is told what to install.
#include <windows.h>

#include "framework/win32/runtime.h"
#include "program/startup.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  using namespace quillo::framework::win32;
  if (!installed_runtime_version()) {
    report_missing_runtime();
    return 1;
  }
  quillo::program::program_entry();
}
