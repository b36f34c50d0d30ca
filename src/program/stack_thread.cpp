/*
 * Runs a function on a pthread with a chosen stack size and blocks until it ends, turning a failed
 * set-up or creation into an error Status.
 */
#include "program/stack_thread.h"

#include <pthread.h>

#include <cstring>
#include <string>

namespace quillo::program {

Status run_on_thread_with_stack(std::size_t stack_bytes, const std::function<void()>& fn) {
  auto failure = [stack_bytes](int code) {
    // Whole MiB, rounded down: 8388608 bytes reads "8MiB".
    return err("unable to create thread with " + std::to_string(stack_bytes / (1024 * 1024)) +
               "MiB stack: " + std::strerror(code));
  };
  pthread_attr_t attributes;
  if (int code = pthread_attr_init(&attributes)) return failure(code);
  int code = pthread_attr_setstacksize(&attributes, stack_bytes);
  pthread_t thread{};
  if (code == 0) {
    // Passing fn by address works because the join below keeps the caller's function alive until
    // the thread ends.
    code = pthread_create(
        &thread, &attributes,
        [](void* work) -> void* {
          (*static_cast<const std::function<void()>*>(work))();
          return nullptr;
        },
        const_cast<std::function<void()>*>(&fn));
  }
  pthread_attr_destroy(&attributes);
  if (code) return failure(code);
  pthread_join(thread, nullptr);
  return {};
}

}  // namespace quillo::program
