/*
 * Answers JSON-RPC messages for the notes server: a method name selects a handler, and its value
 * or error text is wrapped with the request's id. There are two entry points: handle_mcp_message
 * returns a JSON value, while append_mcp_response writes text to a buffer and gives tools/call a
 * direct path that avoids building the answer as a JSON tree. A message without an id is a
 * notification and gets no response. Exceptions derived from std::exception become error
 * responses.
 */
#include "mcp_host/handler.h"

#include <exception>
#include <string>

#include "mcp_host/json_text.h"
#include "mcp_host/prompts_resources.h"
#include "mcp_host/tools.h"

namespace quillo::mcp_host {

// Sent whole as "instructions" in the initialize result. In a raw literal the line breaks are part
// of the text, so rewrapping it changes what clients receive.
const std::string_view kServerInstructions = R"text(Quillo Notes is the user's existing personal notes library. Resolve what the user is referring to before choosing a write tool.

Target-resolution workflow:
1. Use the conversation context, named topics, list names, and requested items to identify the intended note. References such as "it", "that list", "my movies", or "add these to my list" usually refer to an existing note.
2. Before creating a note for an add/edit/update request, call search_notes with the most distinctive topic keywords. If needed, try reasonable variants and use list_notes to inspect titles and hierarchy.
3. When a result looks relevant, call read_note to confirm its purpose and current structure. A containing note such as "Watchlist" may be the correct target even when the user says "movies" because Movies can be a section inside it.
4. If exactly one note is a clear match, modify that note. Read its full Markdown, preserve unrelated content and formatting, merge the requested items into the appropriate section, avoid duplicates, then call update_note with the complete merged content. The content argument replaces the whole note.
5. If multiple notes are plausible and the conversation does not disambiguate them, ask the user which note they mean. Do not create a new note as a fallback.
6. Call create_note only when the user explicitly asks for a new/separate note, or after searching confirms that no relevant note exists. "Add X to Y" means update Y; it does not mean create Y.
7. Preserve note hierarchy. To add a subnote, resolve its intended parent and pass parentId. Do not create a top-level note when the user is referring to a collection or parent note.

Favor minimal, context-preserving edits. Never overwrite an existing note from a partial view, and never silently replace its unrelated sections.)text";

namespace {

// Shared by every error response built here; only the message tells an unsupported method from a
// failed tool.
constexpr int kErrorCode = -32000;

SortedJson initialize_result() {
  return SortedJson{
      {"capabilities", {{"prompts", SortedJson::object()}, {"resources", SortedJson::object()}, {"tools", SortedJson::object()}}},
      {"instructions", std::string(kServerInstructions)},
      {"protocolVersion", kProtocolVersion},
      {"serverInfo", {{"name", kServerName}, {"version", QUILLO_MCP_SERVER_VERSION}}},
  };
}

// Names are matched exactly, case included. Only the tools/call branch receives the store-changed
// emitter.
MethodResult run_method(const std::string& method, const SortedJson& params,
                        const notes_file::StoreChangedEmitter& store_changed) {
  if (method == "initialize") return initialize_result();
  if (method == "ping") return SortedJson::object();
  if (method == "tools/list") return SortedJson{{"tools", build_tool_list()}};
  if (method == "tools/call") return call_mcp_tool(params, store_changed);
  if (method == "prompts/list") return list_prompts();
  if (method == "prompts/get") return get_prompt(params);
  if (method == "resources/list") return list_resources();
  if (method == "resources/templates/list") return list_resource_templates();
  if (method == "resources/read") return read_resource(params);
  return err("Unsupported MCP method: " + method);
}

SortedJson response_for(const SortedJson& id, MethodResult outcome) {
  // A response carries either "result" or "error", never both, and repeats the request's id so the
  // client can pair them.
  if (outcome) return SortedJson{{"id", id}, {"jsonrpc", "2.0"}, {"result", std::move(outcome).value()}};
  return SortedJson{{"error", {{"code", kErrorCode}, {"message", outcome.error()}}}, {"id", id}, {"jsonrpc", "2.0"}};
}

// The response to a tools/call with the answer's text written in place; false when the text
// cannot be written so (it is not valid UTF-8).
bool append_tool_response(std::string& out, const SortedJson& id, const ToolAnswer& answer) {
  // The members are written by hand in sorted key order, matching what response_for produces
  // through SortedJson; a change to the response shape has to be made in both places.
  out += R"({"id":)";
  out += compact_json(id);
  out += R"(,"jsonrpc":"2.0","result":{"content":[{"text":")";
  // The text lands inside an already opened JSON string, hence the nesting argument. On failure
  // the buffer keeps the partial response, which the caller must cut off.
  if (!append_tool_text(out, answer, notes_file::TextNesting::kInJsonString)) return false;
  out += R"(","type":"text"}],"isError":false}})";
  return true;
}

}  // namespace

std::optional<SortedJson> handle_mcp_message(const SortedJson& message,
                                             const notes_file::StoreChangedEmitter& store_changed) {
  const SortedJson* id = find_member(message, "id");
  // Returning here means the method of a notification is not run at all.
  if (!id) return std::nullopt;

  // A placeholder that is replaced on both the normal and the exception path.
  MethodResult outcome = err("");
  try {
    outcome = run_method(string_member_or_empty(message, "method"), member_or_empty_object(message, "params"),
                         store_changed);
  } catch (const std::exception& e) {
    // The methods report their failures as texts; this only keeps an unforeseen one (memory
    // exhausted, say) inside the response.
    outcome = err(e.what());
  }
  return response_for(*id, std::move(outcome));
}

bool append_mcp_response(std::string& out, const SortedJson& message,
                         const notes_file::StoreChangedEmitter& store_changed) {
  const SortedJson* id = find_member(message, "id");
  // False tells the caller there is nothing to send; the buffer is unchanged.
  if (!id) return false;
  // Marks where this response begins, so a failed attempt can be removed without touching what the
  // buffer already held.
  const std::size_t start = out.size();
  try {
    if (string_member_or_empty(message, "method") != "tools/call") {
      // Dereferencing is valid because the id was found above, and a missing id is the only case
      // that yields no response.
      out += compact_json(*handle_mcp_message(message, store_changed));
      return true;
    }
    auto answer = run_mcp_tool(member_or_empty_object(message, "params"), store_changed);
    // The usual end of a tool call. A tool error or text that cannot be written in place goes on
    // to the tree-built response below.
    if (answer && append_tool_response(out, *id, *answer)) return true;
    // If the buffer held 10 bytes and the attempt added 200, it goes back to 10 before the
    // replacement is appended.
    out.resize(start);
    // Reuses the answer already obtained instead of running the tool again, so a call that changes
    // notes takes effect once. A tool error becomes an error response.
    MethodResult outcome = answer ? MethodResult(tool_result(*answer)) : MethodResult(std::move(answer).take_error());
    out += compact_json(response_for(*id, std::move(outcome)));
  } catch (const std::exception& e) {
    // The exception may have come midway through writing, so the partial text is dropped before
    // the error response is added.
    out.resize(start);
    out += compact_json(response_for(*id, err(e.what())));
  }
  return true;
}

}  // namespace quillo::mcp_host
