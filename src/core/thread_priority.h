// The scheduling priority of the calling thread. On Windows: thread_priority_win32.cpp.
#pragma once

namespace quillo::core {

// Puts the calling thread below the program's interactive threads: when the processor is busy,
// the windows and the pages they show run first. It cannot be raised again; a thread that asks
// for it keeps it until it ends. Best effort: a system that refuses it changes nothing.
void lower_this_thread_priority();

}  // namespace quillo::core
