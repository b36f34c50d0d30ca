// The desktop program on Windows. Without a WebView2 runtime nothing of the program runs: no
// profile migration, no notes or settings read or written; the user is told what to install.
#include <windows.h>

#include "framework/win32/runtime.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  using namespace quillo::framework::win32;
  if (!installed_runtime_version()) {
    report_missing_runtime();
    return 1;
  }
  // The program's start-up over this backend is composed once its Windows services build here.
  const char line[] = "quillo.exe: this build does not compose the program's start-up on Windows yet\n";
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), line, sizeof line - 1, &written, nullptr);
  return 101;
}
