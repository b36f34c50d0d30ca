// The Windows peer check of the MCP host: a real loopback connection within Wine, and the
// decision itself over a table of stand-in calls (the processes, their tokens and the TCP table
// of a machine with several users).
#include <gtest/gtest.h>

#include <winsock2.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <vector>

#include "mcp_host/loopback_socket.h"
#include "mcp_host/peer_user.h"
#include "mcp_host/peer_user_win32.h"

namespace quillo::mcp_host {
namespace {

// Our own process connects to our listener. Windows names our process as the owner of the
// connecting end; Wine's TCP table has the row but names no owner (0), and a peer that cannot be
// named is refused. Never another user, never a missing row.
TEST(PeerUserWin32, AConnectionFromOurOwnProcessIsOurUserOrRefusedWithoutAnOwner) {
  auto listener = net::listen_on_loopback(0, nullptr);
  ASSERT_TRUE(listener.ok()) << listener.error();
  SOCKET client = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = ::htons(listener->port);
  address.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  bool pause = false;
  net::Socket accepted = net::accept_connection(listener->socket, pause);
  ASSERT_NE(accepted, net::kNoSocket);
  auto same = peer_is_same_user(accepted);
  if (same.ok()) {
    EXPECT_TRUE(*same);
  } else {
    EXPECT_EQ(same.error(), "the connecting socket has no owning process");
  }
  std::printf("the connecting end's owner: %s\n", same.ok() ? "our process" : "none named (refused)");
  net::close_socket(accepted);
  ::closesocket(client);
  net::close_socket(listener->socket);
}

// A machine of stand-ins: TCP rows, and for each process the user (a number standing for its
// SID S-1-5-21-n); a process without a user cannot be opened.
struct Machine {
  std::vector<MIB_TCPROW_OWNER_PID> rows;
  std::map<DWORD, DWORD> user_of;
  DWORD ours = 100;
  int rows_added_while_asked = 0;  // the table grows between the size query and the read
};
Machine* machine = nullptr;

DWORD WINAPI table_of(PVOID table, PDWORD size, BOOL, ULONG, TCP_TABLE_CLASS, ULONG) {
  if (machine->rows_added_while_asked > 0) {
    --machine->rows_added_while_asked;
    machine->rows.push_back(MIB_TCPROW_OWNER_PID{MIB_TCP_STATE_ESTAB, 0, 0, 0, 0, 7});
  }
  const DWORD needed = offsetof(MIB_TCPTABLE_OWNER_PID, table) + machine->rows.size() * sizeof(MIB_TCPROW_OWNER_PID);
  if (!table || *size < needed) {
    *size = needed;
    return ERROR_INSUFFICIENT_BUFFER;
  }
  auto* rows = static_cast<MIB_TCPTABLE_OWNER_PID*>(table);
  rows->dwNumEntries = static_cast<DWORD>(machine->rows.size());
  std::memcpy(rows->table, machine->rows.data(), machine->rows.size() * sizeof(MIB_TCPROW_OWNER_PID));
  return NO_ERROR;
}
HANDLE WINAPI open_process(DWORD, BOOL, DWORD id) {
  if (!machine->user_of.count(id)) {
    ::SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(id));
}
BOOL WINAPI open_token(HANDLE process, DWORD, PHANDLE token) {
  *token = process;
  return TRUE;
}
BOOL WINAPI token_information(HANDLE token, TOKEN_INFORMATION_CLASS, LPVOID into, DWORD length, PDWORD needed) {
  struct UserAndSid {
    TOKEN_USER user;
    SID sid;
  };
  *needed = sizeof(UserAndSid);
  if (length < sizeof(UserAndSid)) {
    ::SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  auto* answer = static_cast<UserAndSid*>(into);
  answer->sid = SID{SID_REVISION, 1, SECURITY_NT_AUTHORITY, {machine->user_of.at(static_cast<DWORD>(
                                                                reinterpret_cast<std::uintptr_t>(token)))}};
  answer->user.User = SID_AND_ATTRIBUTES{&answer->sid, 0};
  return TRUE;
}
BOOL WINAPI close_handle(HANDLE) { return TRUE; }
DWORD WINAPI current_process_id() { return machine->ours; }

constexpr PeerUserCalls kStandIns{table_of, open_process, open_token, token_information, ::EqualSid, close_handle,
                                  current_process_id};

sockaddr_in loopback(u_short port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = ::htons(port);
  address.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
  return address;
}
// A row as the TCP table gives it: addresses and ports in network order.
MIB_TCPROW_OWNER_PID row(u_short local_port, u_short remote_port, DWORD owner, DWORD remote_address = INADDR_LOOPBACK) {
  return MIB_TCPROW_OWNER_PID{MIB_TCP_STATE_ESTAB, ::htonl(INADDR_LOOPBACK), ::htons(local_port),
                              ::htonl(remote_address), ::htons(remote_port), owner};
}

TEST(PeerUserWin32, TheOwnerOfThePeersEndDecides) {
  // Our host listens on 47843; the peer connected from 50000. Rows of our own end, of the
  // listener and of another connection to another host surround the peer's.
  const sockaddr_in ours = loopback(47843), theirs = loopback(50000);
  const std::map<DWORD, DWORD> users{{100, 1000}, {200, 1000}, {300, 2000}, {400, 2000}};
  const struct {
    const char* name;
    std::vector<MIB_TCPROW_OWNER_PID> rows;
    int rows_added_while_asked;
    std::optional<bool> same;  // none: refused for an error
  } cases[] = {
      {"a process of our user", {row(47843, 50000, 100), row(50000, 47843, 200)}, 0, true},
      {"a process of another user", {row(47843, 50000, 100), row(50000, 47843, 300)}, 0, false},
      {"another user's process beside ours on other ports",
       {row(47843, 0, 100), row(50001, 47843, 200), row(50000, 8080, 200), row(50000, 47843, 400)}, 0, false},
      {"the same ports to another address", {row(50000, 47843, 200, INADDR_ANY)}, 0, std::nullopt},
      {"a table that grew while it was read", {row(50000, 47843, 200)}, 3, true},
      {"no row of the peer's end (it has gone)", {row(47843, 50000, 100)}, 0, std::nullopt},
      {"no owning process", {row(50000, 47843, 0)}, 0, std::nullopt},
      {"an owner that cannot be opened", {row(50000, 47843, 999)}, 0, std::nullopt},
  };
  for (const auto& c : cases) {
    Machine here{c.rows, users, 100, c.rows_added_while_asked};
    machine = &here;
    auto same = peer_is_same_user(kStandIns, ours, theirs);
    if (c.same) {
      ASSERT_TRUE(same.ok()) << c.name << ": " << same.error();
      EXPECT_EQ(*same, *c.same) << c.name;
    } else {
      EXPECT_FALSE(same.ok()) << c.name;
    }
  }
  machine = nullptr;
}

// The system's process, token and SID calls, with a TCP table naming our own process as the
// owner of the connecting end (as Windows does).
DWORD WINAPI table_owned_by_us(PVOID table, PDWORD size, BOOL, ULONG, TCP_TABLE_CLASS, ULONG) {
  const DWORD needed = sizeof(MIB_TCPTABLE_OWNER_PID);
  if (!table || *size < needed) {
    *size = needed;
    return ERROR_INSUFFICIENT_BUFFER;
  }
  auto* rows = static_cast<MIB_TCPTABLE_OWNER_PID*>(table);
  rows->dwNumEntries = 1;
  rows->table[0] = row(50000, 47843, ::GetCurrentProcessId());
  return NO_ERROR;
}

TEST(PeerUserWin32, OurOwnProcessIsOurUserThroughTheSystemsTokenCalls) {
  PeerUserCalls calls;
  calls.get_extended_tcp_table = table_owned_by_us;
  auto same = peer_is_same_user(calls, loopback(47843), loopback(50000));
  ASSERT_TRUE(same.ok()) << same.error();
  EXPECT_TRUE(*same);
}

}  // namespace
}  // namespace quillo::mcp_host
