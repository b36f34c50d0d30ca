/*
 * Lowers the calling thread one priority step and ignores a refusal.
 */
#include "core/thread_priority.h"

#include <windows.h>

namespace quillo::core {

void lower_this_thread_priority() { (void)SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL); }

}  // namespace quillo::core
