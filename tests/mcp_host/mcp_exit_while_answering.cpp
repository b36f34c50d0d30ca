// A program that is still answering MCP requests while it exits, as the desktop program may be
// when the user quits during an assistant's call. It starts the HTTP host, has one tools/call
// answered (which sets up whatever the answering code keeps for later calls), and returns from
// main; a handler that runs once every static object has been destroyed then has another call
// answered. Exit status 0 when both answers were whole, 1 otherwise; a crash
// shows as a signal. The notes are wherever QUILLO_NOTES_DATA_DIR points.
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "http_test_support.h"

#ifndef __SANITIZE_ADDRESS__
// Memory given back is filled with a pattern and never handed out again, so that an object used
// after its destructor has run is garbage at once instead of the bytes of whatever took its place.
// (Under AddressSanitizer its own allocator finds such uses.)
void operator delete(void* block) noexcept {
  if (block) std::memset(block, 0x55, ::malloc_usable_size(block));
}
void operator delete(void* block, std::size_t) noexcept { operator delete(block); }
#endif

namespace {

using namespace quillo::mcp_host;
using namespace quillo::mcp_host::testing;

std::uint16_t host_port = 0;

bool list_notes_answered() {
  const std::string answer =
      http_exchange(host_port, post(host_port, R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"list_notes"}})"));
  return answer.starts_with("HTTP/1.1 200 OK\r\n") && answer.find(R"("result":{"content")") != std::string::npos;
}

void answer_while_exiting() {
  if (!list_notes_answered()) {
    std::fputs("no answer while exiting\n", stderr);
    std::_Exit(1);
  }
}

// Registered before any static object of the program is made, so that it runs after the
// destructors of all of them.
__attribute__((constructor(101))) void answer_at_the_end_of_exit() { std::atexit(answer_while_exiting); }

}  // namespace

int main() {
  host_port = start_host({}, std::make_shared<CapturedLines>());
  if (host_port == 0 || !list_notes_answered()) {
    std::fputs("no answer\n", stderr);
    return 1;
  }
  return 0;
}
