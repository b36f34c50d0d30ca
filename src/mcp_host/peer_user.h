// Who is on the other end of a loopback TCP connection. Loopback is no boundary between the
// users of one machine, so the host serves only processes of its own user.
//
// Linux: the peer's socket is looked up by its address pair through the kernel's socket
// diagnostics (sock_diag), which report the user that created it. On Windows the host belongs
// to the desktop program, which is not built for Windows yet; its form is to look the pair up in
// GetExtendedTcpTable (TCP_TABLE_OWNER_PID_ALL), open the owning process and compare the user
// SID of its token with ours.
#pragma once

#include "core/result.h"

namespace quillo::mcp_host {

// For an accepted IPv4 loopback socket: true when the connecting process runs as our user
// (the effective uid), false for another user. An error when the peer's socket cannot be found
// (it has closed already, for one) or the lookup is not possible; the caller refuses then.
Result<bool> peer_is_same_user(int accepted_fd);

}  // namespace quillo::mcp_host
