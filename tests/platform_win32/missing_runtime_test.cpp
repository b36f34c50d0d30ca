// The real quillo.exe on a machine without the WebView2 runtime (every machine here): it says
// so in a message box and on standard error, writes its debug-log line, ends with status 1 and
// leaves the notes, the settings and the webview profile as they were. The test answers the
// message box as a user would.
#include <gtest/gtest.h>
#include <shlobj.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "framework/win32/runtime.h"
#include "framework/win32/win32_text.h"

namespace quillo::framework::win32 {
namespace {

std::filesystem::path here() {
  wchar_t path[MAX_PATH];
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  return std::filesystem::path(path).parent_path();
}

std::filesystem::path known_folder(REFKNOWNFOLDERID id) {
  PWSTR path = nullptr;
  SHGetKnownFolderPath(id, 0, nullptr, &path);
  std::filesystem::path folder(path);
  CoTaskMemFree(path);
  return folder;
}

// Every entry under the folder with its size, one per line; empty when the folder is missing.
std::string listing(const std::filesystem::path& folder) {
  std::ostringstream out;
  std::error_code error;
  if (!std::filesystem::exists(folder, error)) return {};
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, error))
    out << entry.path().string() << ' ' << (entry.is_regular_file() ? entry.file_size() : 0) << '\n';
  return out.str();
}

std::string read_from(const std::filesystem::path& file, std::uintmax_t offset) {
  std::ifstream in(file, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(offset));
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct MessageBoxSeen {
  std::string text;
  bool found = false;
};

// The message box of the process, answered with OK; waits for it to come up.
MessageBoxSeen answer_message_box(DWORD process, HANDLE handle) {
  struct Search {
    DWORD process;
    HWND dialog = nullptr;
  } search{process};
  for (int attempt = 0; attempt < 2400 && !search.dialog; ++attempt) {  // a bound against a hang, not a pace
    if (WaitForSingleObject(handle, 0) == WAIT_OBJECT_0) break;
    EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
          auto* search = reinterpret_cast<Search*>(data);
          DWORD owner = 0;
          GetWindowThreadProcessId(window, &owner);
          wchar_t klass[16] = {};
          GetClassNameW(window, klass, 16);
          if (owner == search->process && std::wstring(klass) == L"#32770" && IsWindowVisible(window)) {
            search->dialog = window;
            return FALSE;
          }
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    if (!search.dialog) Sleep(50);
  }
  MessageBoxSeen seen;
  if (!search.dialog) return seen;
  seen.found = true;
  wchar_t text[1024] = {};
  GetDlgItemTextW(search.dialog, 0xFFFF, text, 1024);  // the message box's text control
  seen.text = narrow(text);
  PostMessageW(search.dialog, WM_COMMAND, IDOK, 0);
  return seen;
}

TEST(QuilloExe, WithoutTheWebView2RuntimeItSaysWhatToInstallEndsWithOneAndWritesNothing) {
  ASSERT_FALSE(installed_runtime_version()) << "this test is for a machine without the runtime";
  // The installed form: the packaged folder, the loader beside the program.
  std::filesystem::path exe = here().parent_path() / "Quillo" / "quillo.exe";
  ASSERT_TRUE(std::filesystem::exists(exe)) << exe;
  ASSERT_TRUE(std::filesystem::exists(exe.parent_path() / "WebView2Loader.dll"));

  // The debug log is \tmp\quillo-debug.log on the current drive: C:, the test's own prefix.
  std::filesystem::path drive_root = "C:\\";
  std::filesystem::create_directories(drive_root / "tmp");
  std::filesystem::path log = drive_root / "tmp" / "quillo-debug.log";
  std::uintmax_t log_start = std::filesystem::exists(log) ? std::filesystem::file_size(log) : 0;
  std::filesystem::path notes = known_folder(FOLDERID_RoamingAppData) / "Quillo";
  std::filesystem::path profile = known_folder(FOLDERID_LocalAppData) / "com.quillo.desktop";
  std::string notes_before = listing(notes), profile_before = listing(profile);

  std::filesystem::path errors_file = std::filesystem::temp_directory_path() / "quillo-missing-runtime-stderr.txt";
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE errors = CreateFileW(errors_file.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(errors, INVALID_HANDLE_VALUE);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = errors;
  startup.hStdError = errors;
  PROCESS_INFORMATION process{};
  std::wstring command = L"\"" + exe.wstring() + L"\"";
  // Without QUILLO_NOTES_DATA_DIR the notes folder is the roaming one checked here.
  SetEnvironmentVariableW(L"QUILLO_NOTES_DATA_DIR", nullptr);
  ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, drive_root.c_str(), &startup, &process));
  CloseHandle(errors);

  MessageBoxSeen box = answer_message_box(process.dwProcessId, process.hProcess);
  if (!box.found) TerminateProcess(process.hProcess, 99);
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);

  EXPECT_TRUE(box.found);
  EXPECT_EQ(box.text, kMissingRuntimeMessage);
  EXPECT_EQ(code, 1u);
  EXPECT_EQ(read_from(errors_file, 0), std::string(kMissingRuntimeMessage) + "\n");
  EXPECT_EQ(read_from(log, log_start), std::string(kMissingRuntimeDebugLine) + "\n");
  EXPECT_EQ(listing(notes), notes_before);
  EXPECT_EQ(listing(profile), profile_before);
  std::filesystem::remove(errors_file);
}

}  // namespace
}  // namespace quillo::framework::win32
