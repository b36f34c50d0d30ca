// The five notes tools: what tools/list announces and what tools/call runs. The argument
// readers are shared with the prompts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "notes_file/note_json.h"
#include "notes_file/store.h"

namespace quillo::mcp_host {

inline constexpr const char* kWriteAccessDisabled =
    "Quillo Notes MCP write access is disabled. Enable read-write access in the Integrations tab.";

// What a method gives back to the handler: its result object, or one error text.
using MethodResult = Result<SortedJson>;

// The five definitions in announcement order; the same whatever the write switch says.
SortedJson build_tool_list();

// A tool's answer before it is written: the note it made or changed, or what it read, as views
// into the loaded list, so that the answer is written from the notes themselves.
using ToolAnswer =
    std::variant<notes_file::Note, notes_file::NoteView, notes_file::NotesPageView, notes_file::SearchHitsView>;

// params: the request's params, of any type. store_changed is empty in the sidecar; the
// desktop program's write tools raise the change event through it after a successful write.
Result<ToolAnswer> run_mcp_tool(const SortedJson& params, const notes_file::StoreChangedEmitter& store_changed);

// The answer's text (pretty JSON with sorted keys) appended to out, as it stands or nested in a
// JSON string; false when a text is not valid UTF-8, and out is then to be dropped.
bool append_tool_text(std::string& out, const ToolAnswer& answer, notes_file::TextNesting nesting);

// The result object of a tool's answer: {"content":[{"text","type":"text"}],"isError":false}.
SortedJson tool_result(const ToolAnswer& answer);

// run_mcp_tool with its answer as the result object.
MethodResult call_mcp_tool(const SortedJson& params, const notes_file::StoreChangedEmitter& store_changed);

// The member under key, or null when there is none (a value that is not an object has none).
const SortedJson* find_member(const SortedJson& object, std::string_view key);
// The member under key as it is, or an empty object when there is none; how "params" and
// "arguments" are read, without copying the request.
const SortedJson& member_or_empty_object(const SortedJson& object, std::string_view key);
// The member under key when it is a JSON string, as it is (not trimmed); else the empty text.
// How the method, tool and prompt names are read.
std::string string_member_or_empty(const SortedJson& object, std::string_view key);

// A JSON string that is not blank after trimming Unicode white space, trimmed; else nothing.
std::optional<std::string> optional_string_arg(const SortedJson& arguments, std::string_view key);
// The same; nothing is the error "Missing required argument: {key}".
Result<std::string> required_string_arg(const SortedJson& arguments, std::string_view key);
// "tags" as an array: its non-blank string elements, trimmed, in order, repeats kept; nothing
// for a missing key or any other type.
std::optional<std::vector<std::string>> tags_arg(const SortedJson& arguments);
// "limit" only as a whole number from 0 to 2^64-1 written without fraction or exponent; else nothing.
std::optional<std::uint64_t> limit_arg(const SortedJson& arguments);
// update_note's "parentId": missing keeps the parent, null makes the note top level, a string
// names the new parent (trimmed); a blank string or another type is an error.
Result<notes_file::ParentChange> parent_change_arg(const SortedJson& arguments);

}  // namespace quillo::mcp_host
