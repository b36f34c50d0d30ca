// Who is on the other end of a loopback TCP connection. Loopback is no boundary between the
// users of one machine, so the host serves only processes of its own user.
//
// Linux: the peer's socket is looked up by its address pair through the kernel's socket
// diagnostics (sock_diag), which report the user that created it. Windows: the pair is looked up
// in the TCP table with owning processes (GetExtendedTcpTable), and the user SID of the owning
// process's token compared with ours.
#pragma once

#include "core/result.h"
#include "mcp_host/loopback_socket.h"

namespace quillo::mcp_host {

// For an accepted IPv4 loopback socket: true when the connecting process runs as our user,
// false for another user. An error when the peer's socket cannot be found (it has closed
// already, for one) or the lookup is not possible; the caller refuses then.
Result<bool> peer_is_same_user(net::Socket accepted);

}  // namespace quillo::mcp_host
