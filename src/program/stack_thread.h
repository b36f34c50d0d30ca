// A thread whose stack size is chosen (std::thread cannot), joined before returning.
#pragma once

#include <cstddef>
#include <functional>

#include "core/result.h"

namespace quillo::program {

inline constexpr std::size_t kContextThreadStack = 8 * 1024 * 1024;

// Runs fn on a new thread with a stack of `stack_bytes` and waits for it to end. The error,
// "unable to create thread with {n}MiB stack: {system error}", says the thread could not start.
Status run_on_thread_with_stack(std::size_t stack_bytes, const std::function<void()>& fn);

}  // namespace quillo::program
