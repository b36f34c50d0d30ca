// The few socket calls of the loopback HTTP host, so that its rules stay one piece of code: a
// POSIX backend (loopback_socket_posix.cpp) and a Winsock one (loopback_socket_win32.cpp).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/result.h"

namespace quillo::mcp_host::net {

// A descriptor on POSIX, a SOCKET on Windows.
using Socket = std::intptr_t;
inline constexpr Socket kNoSocket = -1;

struct BoundListener {
  Socket socket;
  std::uint16_t port;  // the bound port, also when 0 was asked for
};
// A TCP listener on 127.0.0.1. The error is the system's text; error_code gets its number.
Result<BoundListener> listen_on_loopback(std::uint16_t port, int* error_code);

// The next connection, or kNoSocket after a failure; pause is set when the failure may last
// (out of descriptors or memory), so that the caller does not spin on it.
Socket accept_connection(Socket listener, bool& pause);

// Waits up to the time for bytes and reads at most `most`: their count (0 when the peer has
// closed its sending side), nothing when none came in time or the wait was interrupted, or the
// system's text of the failure.
Result<std::optional<std::size_t>> receive_within(Socket socket, char* into, std::size_t most,
                                                  std::chrono::milliseconds time);

// Sends from the head, then the body, in one call: the number of bytes taken, or the failure.
Result<std::size_t> send_some(Socket socket, std::string_view head, std::string_view body);

// A write that takes longer fails.
void limit_send_time(Socket socket, std::chrono::milliseconds time);
bool shut_down_sending(Socket socket);
// Wakes a thread blocked on the socket; the socket stays open.
void shut_down_both(Socket socket);
void close_socket(Socket socket);

// Large blocks mapped on their own, and free memory handed back to the system, where the
// allocator allows it (glibc); nothing elsewhere.
void map_large_blocks_apart(int from_bytes);
void return_free_memory();

}  // namespace quillo::mcp_host::net
