// The MCP server over the notes, shared by the HTTP host and the sidecar: one JSON-RPC message
// in, the response out. Stateless: every method may come at any time, and the notes (and for
// the write tools, the settings) are read afresh on every call.
#pragma once

#include <optional>
#include <string_view>

#include "core/json.h"
#include "notes_file/store.h"

namespace quillo::mcp_host {

inline constexpr const char* kProtocolVersion = "2025-06-18";
inline constexpr const char* kServerName = "quillo-notes";
// The text initialize hands the client: how to pick the note a request is about.
extern const std::string_view kServerInstructions;

// Nothing for a notification (no top-level "id", or a message that is not an object): nothing
// runs then. Otherwise the response, keys sorted: {"id","jsonrpc","result"} or
// {"error":{"code":-32000,"message"},"id","jsonrpc"}. Never throws.
std::optional<SortedJson> handle_mcp_message(const SortedJson& message,
                                             const notes_file::StoreChangedEmitter& store_changed = {});

}  // namespace quillo::mcp_host
