// The running processes from a Tool Help snapshot of the system's process list.
#include <windows.h>
#include <tlhelp32.h>

#include "audio/own_processes.h"

namespace quillo::audio {

std::vector<RunningProcess> running_processes() {
  std::vector<RunningProcess> table;
  HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return table;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = ::Process32FirstW(snapshot, &entry); more; more = ::Process32NextW(snapshot, &entry)) {
    // The executable's name; only its ASCII letters matter to the helper-name rule.
    std::string name;
    for (const wchar_t* c = entry.szExeFile; *c; ++c) name.push_back(*c < 0x80 ? static_cast<char>(*c) : '?');
    table.push_back(RunningProcess{entry.th32ProcessID, entry.th32ParentProcessID, std::move(name)});
  }
  ::CloseHandle(snapshot);
  return table;
}

}  // namespace quillo::audio
