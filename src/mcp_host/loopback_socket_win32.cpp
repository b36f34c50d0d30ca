/*
 * Gives the loopback server its sockets through Winsock, with the same results as the POSIX
 * backend. Creating the listener also starts Winsock, so it has to come before the other calls,
 * which rely on that. Failures are read from WSAGetLastError rather than errno and turned into
 * system text, while interruptions and timeouts while waiting for data come back as an empty
 * result. Sockets are kept out of child processes, and the caller closes them.
 */
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <cerrno>
#include <mutex>

#include "mcp_host/loopback_socket.h"
#include "platform/win32/win32_error.h"

namespace quillo::mcp_host::net {
namespace {

Error socket_error(int code) { return err(platform::win32::system_error_text_of(static_cast<std::uint32_t>(code))); }
SOCKET handle_of(Socket socket) { return static_cast<SOCKET>(socket); }

// Winsock is started once for the process and never cleaned up: the host lives as long as it.
bool winsock_started() {
  // The static's initializer runs once even when several threads arrive together, the others
  // waiting for it. The outcome is kept, so a failed start is not tried again.
  static const bool started = [] {
    WSADATA data;
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}

}  // namespace

Result<BoundListener> listen_on_loopback(std::uint16_t port, int* error_code) {
  auto fail_with = [error_code](int code) {
    // A port in use is told apart by its errno number, as on POSIX.
    if (error_code) *error_code = code == WSAEADDRINUSE || code == WSAEACCES ? EADDRINUSE : code;
    return socket_error(code);
  };
  if (!winsock_started()) return fail_with(::WSAGetLastError());
  // A child process that inherited the listener could keep the port occupied after this program
  // ends, so the handle is made non-inheritable from the start.
  SOCKET listener = ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  if (listener == INVALID_SOCKET) return fail_with(::WSAGetLastError());
  // The code is fetched before closesocket, which can replace the thread's last error.
  auto fail = [listener, &fail_with] {
    int code = ::WSAGetLastError();
    ::closesocket(listener);
    return fail_with(code);
  };
  // No other socket may bind the port while we hold it (Windows lets SO_REUSEADDR take over a
  // bound port, so the exclusive form is the safe one).
  BOOL on = TRUE;
  ::setsockopt(listener, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on), sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = ::htons(port);
  address.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return fail();
  if (::listen(listener, SOMAXCONN) != 0) return fail();
  int length = sizeof address;
  if (::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) return fail();
  return BoundListener{static_cast<Socket>(listener), ::ntohs(address.sin_port)};
}

Socket accept_connection(Socket listener, bool& pause) {
  SOCKET accepted = ::accept(handle_of(listener), nullptr, nullptr);
  if (accepted == INVALID_SOCKET) {
    const int code = ::WSAGetLastError();
    // A reset means the queued peer gave up before it was accepted, so the next accept can follow
    // at once. Other failures, such as running out of buffers, may repeat immediately and ask the
    // caller to pause.
    pause = code != WSAEINTR && code != WSAECONNRESET;
    return kNoSocket;
  }
  pause = false;
  // Not handed to programs started later.
  ::SetHandleInformation(reinterpret_cast<HANDLE>(accepted), HANDLE_FLAG_INHERIT, 0);
  return static_cast<Socket>(accepted);
}

Result<std::optional<std::size_t>> receive_within(Socket socket, char* into, std::size_t most,
                                                  std::chrono::milliseconds time) {
  WSAPOLLFD waiting{handle_of(socket), POLLRDNORM, 0};
  int ready = ::WSAPoll(&waiting, 1, static_cast<INT>(time.count()));
  if (ready == SOCKET_ERROR) {
    const int code = ::WSAGetLastError();
    // An interrupted wait falls through with ready still negative and leaves by the next check as
    // "nothing yet", just as a timeout does.
    if (code != WSAEINTR) return socket_error(code);
  }
  if (ready <= 0) return std::optional<std::size_t>();
  // recv takes its length as an int, so a larger request is cut to 1 GiB, which fits. Reading less
  // than asked is already part of the contract, and the caller goes by the count.
  const int count = ::recv(handle_of(socket), into, static_cast<int>(std::min<std::size_t>(most, 1 << 30)), 0);
  if (count >= 0) return std::optional<std::size_t>(static_cast<std::size_t>(count));
  const int code = ::WSAGetLastError();
  if (code != WSAEINTR && code != WSAEWOULDBLOCK) return socket_error(code);
  return std::optional<std::size_t>();
}

Result<std::size_t> send_some(Socket socket, std::string_view head, std::string_view body) {
  // A WSABUF length is a 32-bit ULONG, so each piece is capped at 1 GiB instead of being truncated
  // by the cast. The cap is sound for a body because the head is small; the bytes left over go out
  // in later calls, guided by the returned count.
  constexpr std::size_t kMostPerBuffer = 1 << 30;
  WSABUF pieces[2] = {
      {static_cast<ULONG>(std::min(head.size(), kMostPerBuffer)), const_cast<char*>(head.data())},
      {static_cast<ULONG>(std::min(body.size(), kMostPerBuffer)), const_cast<char*>(body.data())}};
  DWORD sent = 0;
  while (true) {
    // With no overlapped structure or completion routine the call finishes before returning, so
    // sent is valid at once. An empty head is skipped by starting at the second buffer.
    if (::WSASend(handle_of(socket), head.empty() ? pieces + 1 : pieces, head.empty() ? 1 : 2, &sent, 0, nullptr,
                  nullptr) == 0)
      return static_cast<std::size_t>(sent);
    const int code = ::WSAGetLastError();
    if (code != WSAEINTR) return socket_error(code);
  }
}

void limit_send_time(Socket socket, std::chrono::milliseconds time) {
  // Winsock takes this limit as a DWORD of milliseconds, not as a timeval, so 1500 ms is passed as
  // 1500; zero would mean no limit.
  const DWORD limit = static_cast<DWORD>(time.count());
  ::setsockopt(handle_of(socket), SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&limit), sizeof limit);
}

bool shut_down_sending(Socket socket) { return ::shutdown(handle_of(socket), SD_SEND) == 0; }
void shut_down_both(Socket socket) { ::shutdown(handle_of(socket), SD_BOTH); }
void close_socket(Socket socket) { ::closesocket(handle_of(socket)); }

void map_large_blocks_apart(int) {}
void return_free_memory() {}

}  // namespace quillo::mcp_host::net
