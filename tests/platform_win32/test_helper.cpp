// The other process of the Windows tests: it takes what a second program would (the clipboard,
// the notes file lock), says so through the named event READY and holds it until the named
// event RELEASE is set.
//   quillo_win_test_helper hold-clipboard READY RELEASE
//   quillo_win_test_helper hold-notes-lock LOCK_PATH READY RELEASE
//   quillo_win_test_helper hold-file PATH unshared|read-shared READY RELEASE
//       (the file open without sharing, or sharing reading only, as editors and other programs
//       hold the files they work on)
//   quillo_win_test_helper run READY RELEASE   (holds nothing: it runs until let go)
//   quillo_win_test_helper hold-hotkey MODIFIERS VIRTUAL_KEY READY RELEASE
//       (another program's system-wide hotkey: decimal MOD_ flags and virtual key)
// and, for the process runner's tests:
//   quillo_win_test_helper write-arguments FILE ARGUMENT...   (each argument on a line, UTF-8)
//   quillo_win_test_helper exit CODE
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include "notes_file/file_system.h"

namespace {

int hold_until_released(const wchar_t* ready, const wchar_t* release) {
  HANDLE ready_event = ::OpenEventW(EVENT_MODIFY_STATE, FALSE, ready);
  HANDLE release_event = ::OpenEventW(SYNCHRONIZE, FALSE, release);
  if (ready_event == nullptr || release_event == nullptr) return 3;
  ::SetEvent(ready_event);
  return ::WaitForSingleObject(release_event, 60'000) == WAIT_OBJECT_0 ? 0 : 4;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::wstring mode = argc > 1 ? argv[1] : L"";
  if (mode == L"hold-clipboard" && argc == 4) {
    // Programs open it for a window of theirs.
    HWND owner = ::CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    if (!::OpenClipboard(owner)) return 5;
    int status = hold_until_released(argv[2], argv[3]);
    ::CloseClipboard();
    return status;
  }
  if (mode == L"run" && argc == 4) return hold_until_released(argv[2], argv[3]);
  if (mode == L"hold-hotkey" && argc == 6) {
    if (!::RegisterHotKey(nullptr, 1, static_cast<UINT>(std::wcstoul(argv[2], nullptr, 10)),
                          static_cast<UINT>(std::wcstoul(argv[3], nullptr, 10)))) {
      std::fprintf(stderr, "RegisterHotKey failed: system error %lu\n", ::GetLastError());
      return 5;
    }
    return hold_until_released(argv[4], argv[5]);
  }
  if (mode == L"hold-notes-lock" && argc == 5) {
    auto lock = quillo::notes_file::os::lock_exclusive(argv[2]);
    if (!lock) {
      std::fprintf(stderr, "%s\n", lock.error().c_str());
      return 5;
    }
    return hold_until_released(argv[3], argv[4]);
  }
  if (mode == L"hold-file" && argc == 6) {
    DWORD share = std::wstring(argv[3]) == L"read-shared" ? FILE_SHARE_READ : 0;
    HANDLE file = ::CreateFileW(argv[2], GENERIC_READ | GENERIC_WRITE, share, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 5;
    int status = hold_until_released(argv[4], argv[5]);
    ::CloseHandle(file);
    return status;
  }
  if (mode == L"write-arguments" && argc >= 3) {
    std::FILE* out = ::_wfopen(argv[2], L"wb");
    if (out == nullptr) return 5;
    for (int i = 3; i < argc; ++i) {
      int bytes = ::WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, nullptr, 0, nullptr, nullptr);
      std::string text(static_cast<std::size_t>(bytes), '\0');
      ::WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, text.data(), bytes, nullptr, nullptr);
      std::fprintf(out, "%s\n", text.c_str());
    }
    return std::fclose(out) == 0 ? 0 : 6;
  }
  if (mode == L"exit" && argc == 3) return std::stoi(argv[2]);
  std::fprintf(stderr, "usage: quillo_win_test_helper hold-clipboard READY RELEASE | hold-notes-lock PATH READY RELEASE\n");
  return 2;
}
