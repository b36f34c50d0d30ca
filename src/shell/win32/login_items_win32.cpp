// Launch at login on Windows: the reg tool of the system folder, started by its absolute path.
#include <windows.h>

#include "core/folders.h"
#include "platform/utf16.h"
#include "platform/win32/win32_error.h"
#include "shell/login_items.h"

namespace quillo::shell {
namespace {

// wchar_t has 16 bits on Windows, so the UTF-16 units carry over one to one, surrogate halves
// included.
std::wstring wide(const std::string& utf8) {
  std::u16string units = platform::to_utf16(utf8);
  return std::wstring(units.begin(), units.end());
}

std::wstring quoted(const std::wstring& argument) {
  // An empty argument goes on to be quoted as "", or it would vanish from the command line.
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) return argument;
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes count as such only before a quote: there each one is doubled and the quote escaped.
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, L'\\');  // before the closing quote
  out += L'"';
  return out;
}

std::string system_folder() {
  wchar_t folder[MAX_PATH];
  UINT length = ::GetSystemDirectoryW(folder, MAX_PATH);
  // On success the length leaves out the terminating null; a length beyond the buffer is the size
  // needed, with no usable path in the buffer.
  if (length == 0 || length >= MAX_PATH) return "C:\\Windows\\System32";
  return platform::to_utf8(std::u16string(folder, folder + length));
}

Result<std::u16string> running_program_path() {
  auto path = core::running_executable_path();
  if (!path) return std::move(path).take_error();
  std::wstring units = path->wstring();
  return std::u16string(units.begin(), units.end());
}

}  // namespace

std::wstring windows_command_line(const std::vector<std::string>& arguments) {
  std::wstring line;
  for (const std::string& argument : arguments) {
    // A quoted argument is never empty, so the line is empty only on the first pass and no blank
    // leads it.
    if (!line.empty()) line += L' ';
    line += quoted(wide(argument));
  }
  return line;
}

// Waits without a time limit for the program to end. A nonzero exit code is still a value; an
// error means that starting, waiting or reading the code failed.
Result<int> CreateProcessRunner::run(const std::string& program, const std::vector<std::string>& arguments) {
  // The program also leads the command line, because a started program expects its own name as the
  // first argument.
  std::vector<std::string> all{program};
  all.insert(all.end(), arguments.begin(), arguments.end());
  // Kept in a modifiable string, because CreateProcessW may write into this buffer.
  std::wstring command_line = windows_command_line(all);
  std::wstring application = wide(program);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(application.c_str(), command_line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                        nullptr, &startup, &process))
    return err(platform::win32::last_error_text());
  ::CloseHandle(process.hThread);
  DWORD code = 0;
  bool waited = ::WaitForSingleObject(process.hProcess, INFINITE) == WAIT_OBJECT_0 &&
                ::GetExitCodeProcess(process.hProcess, &code);
  // Read before CloseHandle, which could replace the thread's last error.
  std::string reason = waited ? "" : platform::win32::last_error_text();
  ::CloseHandle(process.hProcess);
  if (!waited) return err(reason);
  return static_cast<int>(code);
}

LoginItems& system_login_items() {
  // Both are built on the first call and then reused, the runner first because the items are
  // constructed with it.
  static CreateProcessRunner runner;
  static RunKeyLoginItems items(runner, system_folder(), running_program_path);
  return items;
}

}  // namespace quillo::shell
