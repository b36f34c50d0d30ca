// The Windows form of the peer check (peer_user.h), over a table of the system calls it makes,
// so that tests can stand in for the processes and users behind a connection.
#pragma once

#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>

#include "core/result.h"

namespace quillo::mcp_host {

struct PeerUserCalls {
  decltype(&::GetExtendedTcpTable) get_extended_tcp_table = ::GetExtendedTcpTable;
  decltype(&::OpenProcess) open_process = ::OpenProcess;
  decltype(&::OpenProcessToken) open_process_token = ::OpenProcessToken;
  decltype(&::GetTokenInformation) get_token_information = ::GetTokenInformation;
  decltype(&::EqualSid) equal_sid = ::EqualSid;
  decltype(&::CloseHandle) close_handle = ::CloseHandle;
  decltype(&::GetCurrentProcessId) get_current_process_id = ::GetCurrentProcessId;
};

// For the connection from `remote` to our `local` end (both IPv4, in network byte order): finds
// the row of the peer's own end in the TCP table, the process that owns it, and compares the
// user SID of that process's token with our own process's.
Result<bool> peer_is_same_user(const PeerUserCalls& calls, const sockaddr_in& local, const sockaddr_in& remote);

}  // namespace quillo::mcp_host
