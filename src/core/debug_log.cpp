#include "core/debug_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace quillo::core {

void debug_log(std::string_view message) { append_debug_line(kDebugLogPath, message); }

void append_debug_line(const char* path, std::string_view message) {
  // The file sits in a folder every user can write to, so whatever someone else planted under
  // its name is left alone: a link is not followed, a FIFO or device cannot block the open
  // (O_NONBLOCK), and only a regular file of our own is written to.
  int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666);
  if (fd < 0) return;
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid()) {
    std::string line(message);
    line += '\n';
    // One write, so lines of concurrent callers do not interleave; a short or failed write is ignored.
    (void)!::write(fd, line.data(), line.size());
  }
  ::close(fd);
}

}  // namespace quillo::core
