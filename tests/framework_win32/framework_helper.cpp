// The other process of the framework's Windows tests.
//   quillo_win_framework_helper start IDENTIFIER ARGUMENT...
//       a start of the program: exits 0 when it handed its start to the running instance,
//       10 when it found none and would have been the first, 1 (with the error) when it failed
#include <windows.h>

#include <cstdio>
#include <string>

#include "framework/win32/single_instance_win32.h"
#include "framework/win32/win32_text.h"

using namespace quillo::framework::win32;

int wmain(int argc, wchar_t** argv) {
  std::wstring mode = argc > 1 ? argv[1] : L"";
  if (mode == L"start" && argc >= 3) {
    auto claimed = claim_single_instance(narrow(argv[2]), this_process_start());
    if (!claimed) {
      std::fprintf(stderr, "%s\n", claimed.error().c_str());
      return 1;
    }
    return *claimed ? 10 : 0;
  }
  return 2;
}
