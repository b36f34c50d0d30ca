#include "core/debug_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>

namespace quillo::core {

void debug_log(std::string_view message) { append_debug_line(kDebugLogPath, message); }

void append_debug_line(const char* path, std::string_view message) {
  // The file sits in a folder every user can write to: a link planted there under its name is
  // not followed, so the lines never land in a file someone else chose.
  int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) return;
  std::string line(message);
  line += '\n';
  // One write, so lines of concurrent callers do not interleave; a short or failed write is ignored.
  (void)!::write(fd, line.data(), line.size());
  ::close(fd);
}

}  // namespace quillo::core
