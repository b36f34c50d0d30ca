// The MCP server over the notes, shared by the HTTP host and the sidecar: one JSON-RPC message
// in, the response out. Stateless: every method may come at any time, and the notes (and for
// the write tools, the settings) are read afresh on every call.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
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

// The same response as compact JSON text (exactly what compact_json prints of it), appended to
// out: what both transports send. A tool's answer is written straight from the notes into out,
// so a caller that keeps out from one message to the next writes every answer without
// allocating. False, with nothing appended, for a notification. Never throws.
bool append_mcp_response(std::string& out, const SortedJson& message,
                         const notes_file::StoreChangedEmitter& store_changed = {});

// Where a transport writes its answers, kept from one message to the next: once it has grown to
// the size of the answers, answering allocates nothing. The memory of an answer larger than
// kKeptAnswerBytes goes back to the system as soon as it has been sent.
class AnswerBuffer {
 public:
  static constexpr std::size_t kKeptAnswerBytes = 2 * 1024 * 1024;

  // Empty, for the next answer.
  std::string& next() {
    if (text_.capacity() > kKeptAnswerBytes) std::string().swap(text_);
    text_.clear();
    return text_;
  }
  // After the answer has been sent.
  void sent() {
    if (text_.capacity() > kKeptAnswerBytes) std::string().swap(text_);
  }

 private:
  std::string text_;
};

}  // namespace quillo::mcp_host
