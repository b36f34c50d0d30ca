#include "core/thread_priority.h"

#include <sys/resource.h>
#include <unistd.h>

namespace quillo::core {

void lower_this_thread_priority() {
  // Linux gives each thread a nice value of its own, named by its thread id.
  (void)setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 10);
}

}  // namespace quillo::core
