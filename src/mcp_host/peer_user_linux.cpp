/*
 * Asks the kernel over a netlink socket which user created the far end of an accepted IPv4
 * connection, and compares that with the effective user of this process. The accepted socket
 * supplies both addresses; swapped round, they name the peer's own socket in a single request. The
 * reply messages are then scanned for exactly that pair. A step that fails gives an error, so
 * false means only that another user was found.
 */
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "mcp_host/peer_user.h"

namespace quillo::mcp_host {
namespace {

Error os_error(int code) { return err(std::system_category().message(code)); }

class NetlinkSocket {
 public:
  // A failed socket() leaves a negative descriptor, which the caller tests while errno still holds
  // the reason.
  NetlinkSocket() : fd_(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG)) {}
  ~NetlinkSocket() {
    if (fd_ >= 0) ::close(fd_);
  }
  // A copy would close the same descriptor twice.
  NetlinkSocket(const NetlinkSocket&) = delete;
  NetlinkSocket& operator=(const NetlinkSocket&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

Result<bool> peer_is_same_user(net::Socket accepted) {
  const int accepted_fd = static_cast<int>(accepted);
  sockaddr_in local{}, remote{};
  socklen_t length = sizeof local;
  if (::getsockname(accepted_fd, reinterpret_cast<sockaddr*>(&local), &length) != 0) return os_error(errno);
  // getsockname has overwritten the length with the size it stored, so it is set again.
  length = sizeof remote;
  if (::getpeername(accepted_fd, reinterpret_cast<sockaddr*>(&remote), &length) != 0) return os_error(errno);
  if (local.sin_family != AF_INET || remote.sin_family != AF_INET) return err("not an IPv4 connection");

  NetlinkSocket netlink;
  if (netlink.fd() < 0) return os_error(errno);
  // An exact lookup of the peer's own socket: its local end is our remote end.
  struct {
    nlmsghdr header;
    inet_diag_req_v2 request;
  } query{};
  query.header.nlmsg_len = sizeof query;
  query.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  query.header.nlmsg_flags = NLM_F_REQUEST;
  query.request.sdiag_family = AF_INET;
  query.request.sdiag_protocol = IPPROTO_TCP;
  query.request.idiag_states = ~0u;
  // Ports and addresses are copied unconverted, as both structures hold them in network byte
  // order. For a client on port 50000 connected to our port 47843, the source is 50000 and the
  // destination 47843.
  query.request.id.idiag_sport = remote.sin_port;
  query.request.id.idiag_dport = local.sin_port;
  query.request.id.idiag_src[0] = remote.sin_addr.s_addr;
  query.request.id.idiag_dst[0] = local.sin_addr.s_addr;
  // No cookie of the peer's socket is known, so the kernel is told not to match on one.
  query.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  query.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(netlink.fd(), &query, sizeof query, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0)
    return os_error(errno);

  // Aligned because the bytes are read in place through nlmsghdr pointers.
  alignas(nlmsghdr) char reply[8192];
  ssize_t received;
  do received = ::recv(netlink.fd(), reply, sizeof reply, 0);
  while (received < 0 && errno == EINTR);
  if (received < 0) return os_error(errno);
  auto* message = reinterpret_cast<nlmsghdr*>(reply);
  int left = static_cast<int>(received);
  for (; NLMSG_OK(message, left); message = NLMSG_NEXT(message, left)) {
    if (message->nlmsg_type == NLMSG_ERROR) {
      const auto* error = static_cast<const nlmsgerr*>(NLMSG_DATA(message));
      // Netlink reports errors as negative errno values, so they are negated back. A zero code is
      // a mere acknowledgement that names no socket, and counts as not found.
      return os_error(error->error == 0 ? ENOENT : -error->error);
    }
    if (message->nlmsg_type != SOCK_DIAG_BY_FAMILY) continue;
    const auto* found = static_cast<const inet_diag_msg*>(NLMSG_DATA(message));
    // Only the connection itself counts, never a listener that happens to match.
    if (found->id.idiag_sport != remote.sin_port || found->id.idiag_dport != local.sin_port ||
        found->id.idiag_src[0] != remote.sin_addr.s_addr || found->id.idiag_dst[0] != local.sin_addr.s_addr)
      continue;
    return found->idiag_uid == ::geteuid();
  }
  return os_error(ENOENT);
}

}  // namespace quillo::mcp_host
