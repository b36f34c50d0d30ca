/*
 * Describes the five note tools to MCP clients and runs them. run_mcp_tool picks a handler by
 * name; the handler reads its arguments through the helpers in the second half, calls the notes
 * store and gives its result as one of the ToolAnswer alternatives. call_mcp_tool then turns that
 * into a text answer, or passes the error on. The two write tools test the write switch before
 * anything else and hand the change emitter to the store call. The member and argument helpers
 * also serve the prompts and resources.
 */
#include "mcp_host/tools.h"

#include <type_traits>
#include <utility>

#include "mcp_host/json_text.h"
#include "mcp_host/settings.h"
#include "notes_file/note_json.h"
#include "notes_file/text.h"

namespace quillo::mcp_host {
namespace {

// Filled by position, so the order of the members matters: {false, true, false} for update_note
// means it writes, is destructive and is not idempotent. The hints only inform the client; what
// holds back writes is write_switch_on.
struct Hints {
  bool read_only;
  bool destructive;
  bool idempotent;
};

SortedJson tool_definition(const char* name, const char* title, Hints hints, const char* description,
                           SortedJson properties, std::optional<SortedJson> required) {
  SortedJson schema{{"type", "object"}, {"properties", std::move(properties)}};
  // The key is left out altogether when no argument is required, as for list_notes.
  if (required) schema["required"] = std::move(*required);
  return SortedJson{
      {"name", name},
      {"description", description},
      {"inputSchema", std::move(schema)},
      {"annotations",
       {{"title", title},
        {"readOnlyHint", hints.read_only},
        {"destructiveHint", hints.destructive},
        {"idempotentHint", hints.idempotent},
        {"openWorldHint", false}}},
  };
}

SortedJson typed(const char* type) { return SortedJson{{"type", type}}; }
// The type is a JSON value and not a string, so that a list fits too: parentId of update_note
// passes ["string", "null"].
SortedJson described(SortedJson type, const char* description) {
  return SortedJson{{"type", std::move(type)}, {"description", description}};
}
SortedJson string_list() { return SortedJson{{"type", "array"}, {"items", typed("string")}}; }
// The default is only announced to the client. When the limit is absent, limit_arg gives nothing
// and the store call receives no limit.
SortedJson integer_with_default(int value) { return SortedJson{{"type", "integer"}, {"default", value}}; }

constexpr Hints kReading{true, false, true};

// isError is fixed at false because only successful answers come through here; failures travel as
// the error of the result.
SortedJson text_answer(std::string text) {
  return SortedJson{{"content", SortedJson::array({{{"text", std::move(text)}, {"type", "text"}}})}, {"isError", false}};
}

// The answer as a JSON value, printed the way the text of an answer is printed: only for text
// that is not valid UTF-8, which the printing replaces.
SortedJson tool_answer_value(const ToolAnswer& answer) {
  // Needs a call operator for each alternative of ToolAnswer, or std::visit does not compile. The
  // views refer to notes by pointer, while the page and hit conversions take lists that hold the
  // notes themselves, so those two copy the notes first.
  struct ToValue {
    SortedJson operator()(const notes_file::Note& note) const { return notes_file::note_to_value(note); }
    SortedJson operator()(const notes_file::NoteView& view) const { return notes_file::note_to_value(*view.note); }
    SortedJson operator()(const notes_file::NotesPageView& view) const {
      notes_file::NotesPage page;
      for (const notes_file::Note* note : view.notes) page.notes.push_back(*note);
      page.next_cursor = view.next_cursor;
      return notes_file::notes_page_to_value(page);
    }
    SortedJson operator()(const notes_file::SearchHitsView& view) const {
      std::vector<notes_file::NoteSearchHit> hits;
      for (const notes_file::SearchHitView& hit : view.hits) hits.push_back({*hit.note, hit.score, hit.snippet});
      return notes_file::search_hits_to_value(hits);
    }
  };
  return std::visit(ToValue{}, answer);
}

// Lets each handler end with its store call, whatever type that gives: an error passes through and
// a value is wrapped in the variant.
template <class Answer>
Result<ToolAnswer> tool_answer(Result<Answer> answer) {
  if (!answer) return std::move(answer).take_error();
  return ToolAnswer(std::move(answer).value());
}

// The settings are loaded afresh here, so flipping the switch takes effect at the next write call
// without a restart. A missing or malformed settings file gives the defaults, in which the switch
// is off, and writes are refused.
Status write_switch_on() {
  if (!load_mcp_settings().read_write_enabled) return err(kWriteAccessDisabled);
  return {};
}

// No argument is required, so none can cause an error here: a folder given as a number, say,
// counts as not given.
Result<ToolAnswer> list_notes_tool(const SortedJson& arguments) {
  auto folder = optional_string_arg(arguments, "folder");
  auto tag = optional_string_arg(arguments, "tag");
  auto limit = limit_arg(arguments);
  auto cursor = optional_string_arg(arguments, "cursor");
  return tool_answer(notes_file::list_notes_view(folder, tag, limit, cursor));
}

Result<ToolAnswer> read_note_tool(const SortedJson& arguments) {
  auto id = required_string_arg(arguments, "id");
  if (!id) return std::move(id).take_error();
  return tool_answer(notes_file::find_note_view(*id));
}

Result<ToolAnswer> search_notes_tool(const SortedJson& arguments) {
  auto query = required_string_arg(arguments, "query");
  if (!query) return std::move(query).take_error();
  return tool_answer(notes_file::search_notes_view(*query, limit_arg(arguments)));
}

Result<ToolAnswer> create_note_tool(const SortedJson& arguments, const notes_file::StoreChangedEmitter& store_changed) {
  // Comes before the arguments are read, so while the switch is off a call gets the same error
  // whatever it passes, and the store is not touched.
  if (Status on = write_switch_on(); !on) return std::move(on).take_error();
  auto title = required_string_arg(arguments, "title");
  if (!title) return std::move(title).take_error();
  auto content = required_string_arg(arguments, "content");
  if (!content) return std::move(content).take_error();
  // Filled by position: title, content, folder, tags, parent. The order must follow the members of
  // CreateNoteRequest.
  notes_file::CreateNoteRequest request{std::move(*title), std::move(*content), optional_string_arg(arguments, "folder"),
                                        tags_arg(arguments), optional_string_arg(arguments, "parentId")};
  return tool_answer(notes_file::create_note_and_notify(request, store_changed));
}

Result<ToolAnswer> update_note_tool(const SortedJson& arguments, const notes_file::StoreChangedEmitter& store_changed) {
  if (Status on = write_switch_on(); !on) return std::move(on).take_error();
  auto id = required_string_arg(arguments, "id");
  if (!id) return std::move(id).take_error();
  // Only the id is required. A title, content, folder or tag list that is absent or of the wrong
  // type stays empty in the input, and is not reported.
  notes_file::UpdateNoteInput input;
  input.id = std::move(*id);
  input.title = optional_string_arg(arguments, "title");
  input.content = optional_string_arg(arguments, "content");
  input.folder = optional_string_arg(arguments, "folder");
  input.tags = tags_arg(arguments);
  // Unlike the fields above, a parentId of the wrong type stops the update, so a mistaken value is
  // not taken for a wish to keep the parent.
  auto parent = parent_change_arg(arguments);
  if (!parent) return std::move(parent).take_error();
  input.parent = std::move(*parent);
  return tool_answer(notes_file::update_note_and_notify(input, store_changed));
}

}  // namespace

// The names must match those run_mcp_tool compares, and the property names those the handlers
// read. In the brace form of the JSON library, a list made only of pairs that start with a string
// becomes an object and other lists become arrays, so SortedJson{"id"} is the array ["id"] that
// "required" needs.
SortedJson build_tool_list() {
  return SortedJson::array({
      tool_definition("list_notes", "List Quillo notes", kReading,
                      "Inspect the user's existing Quillo notes before deciding which note they mean. Returns titles, "
                      "content, and parentId hierarchy; match each parentId to an id to build the tree. Use this when "
                      "search terms are uncertain or when browsing likely targets.",
                      {{"folder", typed("string")},
                       {"tag", typed("string")},
                       {"limit", integer_with_default(20)},
                       {"cursor", typed("string")}},
                      std::nullopt),
      tool_definition("read_note", "Read a Quillo note", kReading,
                      "Read a Quillo note by id. Always read the selected note before editing or appending so the "
                      "update preserves its existing sections, formatting, hierarchy, and unrelated content.",
                      {{"id", typed("string")}}, SortedJson{"id"}),
      tool_definition("create_note", "Create a Quillo note", {false, false, false},
                      "Create a genuinely new top-level note or subnote. For requests to add, edit, or update "
                      "something, search_notes and read_note first and update the existing target instead. Only "
                      "create when the user explicitly asks for a new/separate note or no relevant note exists after "
                      "searching. Pass parentId for a subnote.",
                      {{"title", typed("string")},
                       {"content", described("string", "Complete initial Markdown content.")},
                       {"folder", typed("string")},
                       {"tags", string_list()},
                       {"parentId", described("string", "Existing parent note id. Omit to create a top-level note.")}},
                      SortedJson{"title", "content"}),
      tool_definition(
          "update_note", "Update a Quillo note", {false, true, false},
          "Update the existing note that the user intended. Resolve it with search_notes, confirm it with read_note, "
          "and merge changes while preserving unrelated content and formatting. The content argument replaces the "
          "entire Markdown document, so never send only the new fragment. Set parentId to move under a parent, null "
          "for top level, or omit it to preserve hierarchy.",
          {{"id", typed("string")},
           {"title", typed("string")},
           {"content",
            described("string", "Complete merged Markdown for the note; this replaces all existing content.")},
           {"folder", typed("string")},
           {"tags", string_list()},
           {"parentId", described(SortedJson{"string", "null"},
                                  "New parent note id, null for top level, or omit to leave unchanged.")}},
          SortedJson{"id"}),
      tool_definition(
          "search_notes", "Search Quillo notes", kReading,
          "Find the existing note a user is referring to before creating or updating anything. Search titles and "
          "content and return ranked matches with snippets. For requests like 'add movies to my list', search "
          "distinctive concepts such as 'movies' and inspect likely container notes such as a Watchlist; try "
          "reasonable keyword variants when necessary.",
          {{"query", described("string",
                               "Distinctive keywords from the referenced topic, list, section, or requested items.")},
           {"limit", SortedJson{{"type", "integer"}, {"description", "Max results"}, {"default", 10}}}},
          SortedJson{"query"}),
  });
}

// Gives null both for a missing key and for a value that is not an object, so callers can pass
// unchecked client input. The pointer leads into the object and is valid only as long as that
// stays alive and unchanged.
const SortedJson* find_member(const SortedJson& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

// Returns a reference into the object, or to one shared empty object, so nothing is copied. A
// member of another type is returned as it is; the helpers that read from it go through
// find_member, which treats a non-object as having no members.
const SortedJson& member_or_empty_object(const SortedJson& object, std::string_view key) {
  // Never destroyed: the host's connection threads may still be answering while the process
  // exits, after the destructors of function statics have run.
  static const SortedJson& empty = *new SortedJson(SortedJson::object());
  const SortedJson* value = find_member(object, key);
  return value ? *value : empty;
}

std::string string_member_or_empty(const SortedJson& object, std::string_view key) {
  const SortedJson* value = find_member(object, key);
  return value && value->is_string() ? value->get<std::string>() : std::string();
}

// Absent, not a string and empty after normalizing all give the same nothing, so callers cannot
// tell them apart.
std::optional<std::string> optional_string_arg(const SortedJson& arguments, std::string_view key) {
  const SortedJson* value = find_member(arguments, key);
  if (!value || !value->is_string()) return std::nullopt;
  return notes_file::normalize_optional_text(value->get_ref<const std::string&>());
}

Result<std::string> required_string_arg(const SortedJson& arguments, std::string_view key) {
  auto value = optional_string_arg(arguments, key);
  // Also the answer for an argument that is present but not a string, since optional_string_arg
  // has already reduced that to nothing.
  if (!value) return err("Missing required argument: " + std::string(key));
  return std::move(*value);
}

// Nothing and an empty list are different results: a missing or non-array value gives nothing,
// while [] gives an empty list. Unusable elements are dropped one by one, so the 5 in ["work", 5]
// is skipped without an error, and [5] also gives an empty list.
std::optional<std::vector<std::string>> tags_arg(const SortedJson& arguments) {
  const SortedJson* value = find_member(arguments, "tags");
  if (!value || !value->is_array()) return std::nullopt;
  std::vector<std::string> tags;
  for (const SortedJson& element : *value) {
    if (!element.is_string()) continue;
    if (auto tag = notes_file::normalize_optional_text(element.get_ref<const std::string&>())) tags.push_back(*tag);
  }
  return tags;
}

std::optional<std::uint64_t> limit_arg(const SortedJson& arguments) {
  const SortedJson* value = find_member(arguments, "limit");
  // Fractions such as 2.5 and numbers sent as strings count as no limit given.
  if (!value || !value->is_number_integer()) return std::nullopt;
  // A negative limit must be caught before the conversion below, where -1 would become
  // 18446744073709551615. The signed read happens only for values not stored as unsigned, so large
  // unsigned ones are not misread as negative.
  if (!value->is_number_unsigned() && value->get<std::int64_t>() < 0) return std::nullopt;
  return value->get<std::uint64_t>();
}

// Keeps apart three requests that a plain optional would merge: no key keeps the parent, null
// moves the note to the top level, and a string names a new parent.
Result<notes_file::ParentChange> parent_change_arg(const SortedJson& arguments) {
  const SortedJson* value = find_member(arguments, "parentId");
  if (!value) return notes_file::ParentChange{notes_file::KeepParent{}};
  if (value->is_null()) return notes_file::ParentChange{notes_file::MakeTopLevel{}};
  if (!value->is_string()) return err("parentId must be a string or null.");
  auto id = notes_file::normalize_optional_text(value->get_ref<const std::string&>());
  // A string with nothing left after normalizing is refused and not read as null, so a blank id
  // cannot move a note to the top level by accident.
  if (!id) return err("parentId must be an existing note id or null for a top-level note.");
  return notes_file::ParentChange{notes_file::SetParent{std::move(*id)}};
}

Result<ToolAnswer> run_mcp_tool(const SortedJson& params, const notes_file::StoreChangedEmitter& store_changed) {
  std::string name = string_member_or_empty(params, "name");
  // Refers into params or to the shared empty object, both of which outlast the handler's call.
  const SortedJson& arguments = member_or_empty_object(params, "arguments");

  if (name == "list_notes") return list_notes_tool(arguments);
  if (name == "read_note") return read_note_tool(arguments);
  if (name == "create_note") return create_note_tool(arguments, store_changed);
  if (name == "update_note") return update_note_tool(arguments, store_changed);
  if (name == "search_notes") return search_notes_tool(arguments);
  // A missing name ends here as well, as an empty one.
  return err("Unknown tool: " + name);
}

// Appends the answer's JSON text straight to the buffer, without building a JSON value first. A
// NoteView is unwrapped to the note it points to; the other alternatives are passed on unchanged.
// The result of append_value_text is returned, and on false the caller has to produce the text
// another way.
bool append_tool_text(std::string& out, const ToolAnswer& answer, notes_file::TextNesting nesting) {
  return std::visit(
      [&](const auto& value) {
        if constexpr (std::is_same_v<std::decay_t<decltype(value)>, notes_file::NoteView>)
          return notes_file::append_value_text(out, *value.note, nesting);
        else
          return notes_file::append_value_text(out, value, nesting);
      },
      answer);
}

SortedJson tool_result(const ToolAnswer& answer) {
  std::string text;
  // The slower route through a JSON value is taken only when the direct one fails. Assigning
  // replaces the whole text, so nothing appended before the failure is left in the answer.
  if (!append_tool_text(text, answer, notes_file::TextNesting::kPlain)) text = pretty_json(tool_answer_value(answer));
  return text_answer(std::move(text));
}

// Joins the two steps for callers that want a finished result; run_mcp_tool and append_tool_text
// can also be used separately, to write the answer into a buffer of the caller's own.
MethodResult call_mcp_tool(const SortedJson& params, const notes_file::StoreChangedEmitter& store_changed) {
  auto answer = run_mcp_tool(params, store_changed);
  if (!answer) return std::move(answer).take_error();
  return tool_result(*answer);
}

}  // namespace quillo::mcp_host
