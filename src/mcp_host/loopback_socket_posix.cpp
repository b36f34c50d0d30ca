/*
 * Wraps the Linux socket calls a loopback server needs, turning errno into a Result at the point
 * of failure. A listener comes first, each accepted descriptor is then polled before it is read,
 * and the caller closes what it was given. The functions keep no state between calls, so time
 * limits and partial transfers are for the caller to follow up.
 */
#include <arpa/inet.h>
#include <malloc.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "mcp_host/loopback_socket.h"

namespace quillo::mcp_host::net {
namespace {

Error os_error(int code) { return err(std::system_category().message(code)); }
int fd_of(Socket socket) { return static_cast<int>(socket); }

}  // namespace

Result<BoundListener> listen_on_loopback(std::uint16_t port, int* error_code) {
  auto fail_with = [error_code](int code) {
    if (error_code) *error_code = code;
    return os_error(code);
  };
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return fail_with(errno);
  // errno is saved before close, which may overwrite it; otherwise the caller could get the wrong
  // reason for the failure.
  auto fail = [fd, &fail_with] {
    int code = errno;
    ::close(fd);
    return fail_with(code);
  };
  // Lets a restarted program bind while old connections linger; a port held by a listening
  // socket still refuses.
  int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return fail();
  if (::listen(fd, SOMAXCONN) != 0) return fail();
  // The address is read back because binding port 0 lets the kernel choose, and only the socket
  // then knows the number.
  socklen_t length = sizeof address;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return fail();
  return BoundListener{fd, ntohs(address.sin_port)};
}

Socket accept_connection(Socket listener, bool& pause) {
  int fd = ::accept4(fd_of(listener), nullptr, nullptr, SOCK_CLOEXEC);
  // An interrupted call or a connection dropped while queued concerns that one attempt, so the
  // caller may retry at once. With EMFILE, for example, the connection stays queued and the next
  // accept would fail immediately, hence the pause.
  pause = fd < 0 && errno != EINTR && errno != ECONNABORTED;
  return fd < 0 ? kNoSocket : fd;
}

Result<std::optional<std::size_t>> receive_within(Socket socket, char* into, std::size_t most,
                                                  std::chrono::milliseconds time) {
  pollfd waiting{fd_of(socket), POLLIN, 0};
  int ready = ::poll(&waiting, 1, static_cast<int>(time.count()));
  if (ready < 0 && errno != EINTR) return os_error(errno);
  // A timeout (0) and an interrupted poll (-1 with EINTR) both give an empty optional, distinct
  // from the count 0 below, which means the peer has finished sending. The caller must therefore
  // keep its own deadline.
  if (ready <= 0) return std::optional<std::size_t>();
  ssize_t count = ::recv(fd_of(socket), into, most, 0);
  if (count >= 0) return std::optional<std::size_t>(static_cast<std::size_t>(count));
  if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) return os_error(errno);
  return std::optional<std::size_t>();
}

Result<std::size_t> send_some(Socket socket, std::string_view head, std::string_view body) {
  while (true) {
    iovec pieces[2] = {{const_cast<char*>(head.data()), head.size()}, {const_cast<char*>(body.data()), body.size()}};
    msghdr message{};
    // Once the head is sent, the array is entered at its second piece. The count may fall short of
    // both sizes together, so the caller drops that many bytes and calls again.
    message.msg_iov = head.empty() ? pieces + 1 : pieces;
    message.msg_iovlen = head.empty() ? 1 : 2;
    // Without MSG_NOSIGNAL, writing to a connection the peer has closed would raise SIGPIPE, which
    // by default ends the process; here it returns EPIPE.
    ssize_t count = ::sendmsg(fd_of(socket), &message, MSG_NOSIGNAL);
    if (count >= 0) return static_cast<std::size_t>(count);
    if (errno != EINTR) return os_error(errno);
  }
}

void limit_send_time(Socket socket, std::chrono::milliseconds time) {
  // Whole seconds and the remainder in microseconds: 1500 ms becomes 1 s and 500000 us. Zero would
  // mean no limit. When the limit passes with nothing sent, sendmsg fails with EAGAIN, which
  // send_some reports as an error.
  timeval limit{static_cast<time_t>(time.count() / 1000), static_cast<suseconds_t>(time.count() % 1000 * 1000)};
  ::setsockopt(fd_of(socket), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

bool shut_down_sending(Socket socket) { return ::shutdown(fd_of(socket), SHUT_WR) == 0; }
void shut_down_both(Socket socket) { ::shutdown(fd_of(socket), SHUT_RDWR); }
void close_socket(Socket socket) { ::close(fd_of(socket)); }

void map_large_blocks_apart(int from_bytes) { ::mallopt(M_MMAP_THRESHOLD, from_bytes); }
void return_free_memory() { ::malloc_trim(0); }

}  // namespace quillo::mcp_host::net
