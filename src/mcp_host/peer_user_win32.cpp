/*
 * Finds the process behind the far end of a loopback connection and compares its user SID with our
 * own. The socket overload reads both addresses and passes them, with the real system calls, to
 * the overload that does the work. That one fetches the TCP table, picks the row whose ends mirror
 * ours, and reads the token user of the row's owner and of this process in the same way. Handles
 * are closed on success and failure alike.
 */
#include "mcp_host/peer_user_win32.h"

#include <cstdint>
#include <vector>

#include "mcp_host/peer_user.h"
#include "platform/win32/win32_error.h"

namespace quillo::mcp_host {
namespace {

using platform::win32::system_error_text_of;

// The TOKEN_USER of a process, in a buffer aligned for it.
Result<std::vector<std::uint64_t>> token_user_of(const PeerUserCalls& calls, DWORD process_id) {
  HANDLE process = calls.open_process(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_id);
  if (!process) return err(platform::win32::last_error_text());
  HANDLE token = nullptr;
  const BOOL opened = calls.open_process_token(process, TOKEN_QUERY, &token);
  // Saved before close_handle, which may change the thread's last error.
  const DWORD open_error = ::GetLastError();
  calls.close_handle(process);
  if (!opened) return err(system_error_text_of(open_error));
  DWORD size = 0;
  // Called without a buffer, this is expected to fail and serves only to learn the size.
  calls.get_token_information(token, TokenUser, nullptr, 0, &size);
  // Rounds up to whole 8-byte words and adds one: 44 bytes give (44 + 7) / 8 + 1 = 7 words, or 56
  // bytes. The extra word also keeps the buffer non-empty if the size stayed 0.
  std::vector<std::uint64_t> user((size + sizeof(std::uint64_t) - 1) / sizeof(std::uint64_t) + 1);
  const BOOL got = calls.get_token_information(token, TokenUser, user.data(),
                                               static_cast<DWORD>(user.size() * sizeof(std::uint64_t)), &size);
  const DWORD read_error = ::GetLastError();
  calls.close_handle(token);
  if (!got) return err(system_error_text_of(read_error));
  // The SID pointer inside TOKEN_USER points into this same buffer, so the storage must live until
  // the SIDs have been compared.
  return user;
}

}  // namespace

Result<bool> peer_is_same_user(const PeerUserCalls& calls, const sockaddr_in& local, const sockaddr_in& remote) {
  // The table grows between the calls while connections come and go: asked again until it fits.
  std::vector<std::uint64_t> table;
  DWORD size = 0;
  DWORD result = ERROR_INSUFFICIENT_BUFFER;
  // The first pass has no buffer and only learns the size. A reported 1000 bytes then gives 1000 /
  // 8 + 1 = 126 words, or 1008 bytes, for the next pass. If the table still does not fit after
  // eight passes, the last result is returned as an error.
  for (int attempt = 0; attempt < 8 && result == ERROR_INSUFFICIENT_BUFFER; ++attempt) {
    if (size > 0) table.resize(size / sizeof(std::uint64_t) + 1);
    size = static_cast<DWORD>(table.size() * sizeof(std::uint64_t));
    result = calls.get_extended_tcp_table(table.empty() ? nullptr : table.data(), &size, FALSE, AF_INET,
                                          TCP_TABLE_OWNER_PID_ALL, 0);
  }
  if (result != NO_ERROR) return err(system_error_text_of(result));
  const auto* rows = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(table.data());
  // The peer's own end: its local address is our remote one and the other way round.
  const MIB_TCPROW_OWNER_PID* peer = nullptr;
  for (DWORD i = 0; i < rows->dwNumEntries && !peer; ++i) {
    const MIB_TCPROW_OWNER_PID& row = rows->table[i];
    // A port fills only the low 16 bits of its DWORD, in network byte order, so the cast drops the
    // rest before comparing.
    if (row.dwLocalAddr == remote.sin_addr.s_addr && static_cast<u_short>(row.dwLocalPort) == remote.sin_port &&
        row.dwRemoteAddr == local.sin_addr.s_addr && static_cast<u_short>(row.dwRemotePort) == local.sin_port)
      peer = &row;
  }
  if (!peer) return err("the connecting socket is not in the TCP table");
  // Process id 0 means that no process owns the row any more, so there is no token to read.
  if (peer->dwOwningPid == 0) return err("the connecting socket has no owning process");
  auto theirs = token_user_of(calls, peer->dwOwningPid);
  if (!theirs) return std::move(theirs).take_error();
  auto ours = token_user_of(calls, calls.get_current_process_id());
  if (!ours) return std::move(ours).take_error();
  return calls.equal_sid(reinterpret_cast<TOKEN_USER*>(theirs->data())->User.Sid,
                         reinterpret_cast<TOKEN_USER*>(ours->data())->User.Sid) != FALSE;
}

Result<bool> peer_is_same_user(net::Socket accepted) {
  sockaddr_in local{}, remote{};
  int length = sizeof local;
  const auto socket = static_cast<SOCKET>(accepted);
  // Winsock reports its errors through WSAGetLastError, unlike the calls above that use
  // GetLastError.
  if (::getsockname(socket, reinterpret_cast<sockaddr*>(&local), &length) != 0)
    return err(system_error_text_of(static_cast<std::uint32_t>(::WSAGetLastError())));
  length = sizeof remote;
  if (::getpeername(socket, reinterpret_cast<sockaddr*>(&remote), &length) != 0)
    return err(system_error_text_of(static_cast<std::uint32_t>(::WSAGetLastError())));
  if (local.sin_family != AF_INET || remote.sin_family != AF_INET) return err("not an IPv4 connection");
  return peer_is_same_user(PeerUserCalls{}, local, remote);
}

}  // namespace quillo::mcp_host
