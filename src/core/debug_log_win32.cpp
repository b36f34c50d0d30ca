// The debug log on Windows: "/tmp/quillo-debug.log" names the tmp folder at the root of the
// current drive; without that folder nothing is written.
#include <windows.h>

#include <string>

#include "core/debug_log.h"

namespace quillo::core {

void debug_log(std::string_view message) { append_debug_line(kDebugLogPath, message); }

void append_debug_line(const char* path, std::string_view message) {
  // The path is ASCII. Backslashes make it the current drive's folder on every system (Wine reads
  // a path that begins with a forward slash as one of its host's).
  std::wstring wide;
  for (const char* c = path; *c; ++c) wide += *c == '/' ? L'\\' : static_cast<wchar_t>(*c);
  // A link planted under the name is opened as itself, not followed, and then left alone, as is
  // anything but a file on disk.
  HANDLE file = CreateFileW(wide.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileType(file) == FILE_TYPE_DISK && GetFileInformationByHandle(file, &info) &&
      !(info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY))) {
    std::string line(message);
    line += '\n';
    DWORD written = 0;
    // One write, so lines of concurrent callers do not interleave; a failed write is ignored.
    WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  }
  CloseHandle(file);
}

}  // namespace quillo::core
