/*
 * Answers the MCP methods that list and build prompts and that list and read resources. A prompt
 * is only text: get_prompt looks up the name, fills the arguments into a fixed sentence and wraps
 * it as one user message, without touching the notes. read_resource takes a URI, lets
 * resource_content choose between index, note and folder by its prefix, and wraps the text that
 * comes back with its MIME type. The lists are fixed JSON and have to be kept in step with those
 * two lookups by hand.
 */
#include "mcp_host/prompts_resources.h"

#include <string>
#include <string_view>
#include <utility>

#include "mcp_host/json_text.h"
#include "notes_file/note_json.h"
#include "notes_file/store.h"

namespace quillo::mcp_host {
namespace {

constexpr std::string_view kIndexUri = "quillo://notes";
// The trailing slash separates a note's URI from the index, which has none.
constexpr std::string_view kNotePrefix = "quillo://notes/";
constexpr std::string_view kFolderPrefix = "quillo://folders/";
// The index and folder reads each ask for one page of this size and pass no cursor.
constexpr std::uint64_t kResourcePageSize = 100;

SortedJson prompt_argument(const char* name, bool required) {
  return SortedJson{{"name", name}, {"type", "string"}, {"required", required}};
}

SortedJson prompt(const char* name, const char* title, const char* description, SortedJson arguments) {
  return SortedJson{{"name", name}, {"title", title}, {"description", description}, {"arguments", std::move(arguments)}};
}

// The text of a known prompt, or the reason it cannot be built.
Result<std::string> prompt_text(std::string_view name, const SortedJson& arguments) {
  // Both arguments are optional, so this prompt cannot fail. With none given, the text asks for a
  // note titled "Untitled" with the guidance "Freeform note".
  if (name == "new-note") {
    std::string title = optional_string_arg(arguments, "title").value_or("Untitled");
    std::string guidance = optional_string_arg(arguments, "template").value_or("Freeform note");
    return "Create a Quillo note titled \"" + title + "\" using this template or guidance: " + guidance;
  }
  if (name == "daily-note") {
    // The date goes into the sentence as plain text and is not parsed; without one it reads "for
    // today".
    std::string date = optional_string_arg(arguments, "date").value_or("today");
    return "Open or create the Quillo daily note for " + date + ". If it does not exist, create it.";
  }
  if (name == "summarize-note") {
    auto note_id = required_string_arg(arguments, "noteId");
    if (!note_id) return std::move(note_id).take_error();
    return "Read quillo://notes/" + *note_id + " and summarize the note clearly.";
  }
  if (name == "find-and-digest") {
    auto query = required_string_arg(arguments, "query");
    if (!query) return std::move(query).take_error();
    return "Search Quillo notes for \"" + *query + "\" and produce a concise digest with links to relevant note ids.";
  }
  return err("Unknown prompt: " + std::string(name));
}

// An absent text becomes JSON null and its key stays, so each summary has the same members.
SortedJson optional_text_value(const std::optional<std::string>& text) {
  return text ? SortedJson(*text) : SortedJson(nullptr);
}

// Leaves out the note's Markdown, which is read separately through the note's own URI.
SortedJson note_summary(const notes_file::Note& note) {
  return SortedJson{{"id", note.id},
                    {"title", optional_text_value(note.title)},
                    {"parentId", optional_text_value(note.parent_id)},
                    {"folder", optional_text_value(note.folder)},
                    {"tags", note.tags},
                    {"updatedAt", note.updated_at}};
}

struct ResourceContent {
  // Not owned: it is only ever pointed at string literals, which last for the whole run.
  const char* mime_type;
  std::string text;
};

Result<ResourceContent> notes_index() {
  auto page = notes_file::list_notes_page(std::nullopt, std::nullopt, kResourcePageSize, std::nullopt);
  if (!page) return std::move(page).take_error();
  SortedJson summaries = SortedJson::array();
  for (const notes_file::Note& note : page->notes) summaries.push_back(note_summary(note));
  return ResourceContent{"application/json", pretty_json(summaries)};
}

Result<ResourceContent> note_markdown(std::string_view id) {
  auto note = notes_file::find_note_by_id(id);
  if (!note) return std::move(note).take_error();
  // The note is a local result that is not used again, so its text is moved out.
  return ResourceContent{"text/markdown", std::move(note->markdown)};
}

// Passes on whole notes, where the index gives summaries.
Result<ResourceContent> folder_notes(std::string_view folder) {
  auto page = notes_file::list_notes_page(std::string(folder), std::nullopt, kResourcePageSize, std::nullopt);
  if (!page) return std::move(page).take_error();
  auto text = notes_file::notes_file_text(page->notes);
  if (!text) return std::move(text).take_error();
  return ResourceContent{"application/json", std::move(*text)};
}

Result<ResourceContent> resource_content(std::string_view uri) {
  if (uri == kIndexUri) return notes_index();
  if (uri.starts_with(kNotePrefix)) return note_markdown(uri.substr(kNotePrefix.size()));
  if (uri.starts_with(kFolderPrefix)) return folder_notes(uri.substr(kFolderPrefix.size()));
  return err("Unknown resource: " + std::string(uri));
}

}  // namespace

// The names must match those prompt_text tests for. The required flags must agree with it too:
// true where it calls required_string_arg, false where it falls back to a default.
MethodResult list_prompts() {
  return SortedJson{{"prompts", SortedJson::array({
                                    prompt("new-note", "Create a new note", "Draft a new Quillo note.",
                                           SortedJson::array({prompt_argument("title", false),
                                                              prompt_argument("template", false)})),
                                    prompt("daily-note", "Open today's daily note",
                                           "Creates today's journal note if missing, then opens it.",
                                           SortedJson::array({prompt_argument("date", false)})),
                                    prompt("summarize-note", "Summarize note", "Summarize a specific Quillo note.",
                                           SortedJson::array({prompt_argument("noteId", true)})),
                                    prompt("find-and-digest", "Find and digest notes",
                                           "Search Quillo notes and produce a digest.",
                                           SortedJson::array({prompt_argument("query", true)})),
                                })}};
}

MethodResult get_prompt(const SortedJson& params) {
  // A missing name or one that is not a string becomes empty and ends as an unknown prompt.
  // Missing arguments act as an empty object, so prompts with only optional arguments still work.
  std::string name = string_member_or_empty(params, "name");
  auto text = prompt_text(name, member_or_empty_object(params, "arguments"));
  if (!text) return std::move(text).take_error();
  SortedJson message{{"role", "user"}, {"content", {{"type", "text"}, {"text", std::move(*text)}}}};
  return SortedJson{{"description", name}, {"messages", SortedJson::array({std::move(message)})}};
}

// Only the index has a fixed URI; notes and folders are offered as templates by
// list_resource_templates.
MethodResult list_resources() {
  return SortedJson{{"resources", SortedJson::array({{{"uri", kIndexUri},
                                                      {"name", "Quillo Notes Index"},
                                                      {"description", "Index of the user's Quillo notes."},
                                                      {"mimeType", "application/json"}}})}};
}

// The MIME types here repeat those that note_markdown and folder_notes set, and the URIs repeat
// the two prefixes; change them together.
MethodResult list_resource_templates() {
  return SortedJson{{"resourceTemplates", SortedJson::array({
                                              {{"uriTemplate", "quillo://notes/{noteId}"},
                                               {"name", "Quillo Note"},
                                               {"description", "Full Markdown content for a Quillo note."},
                                               {"mimeType", "text/markdown"}},
                                              {{"uriTemplate", "quillo://folders/{folder}"},
                                               {"name", "Quillo Folder"},
                                               {"description", "Notes in a Quillo folder."},
                                               {"mimeType", "application/json"}},
                                          })}};
}

MethodResult read_resource(const SortedJson& params) {
  const SortedJson* uri_value = find_member(params, "uri");
  if (!uri_value || !uri_value->is_string()) return err("Missing resource uri");
  // A reference into params, which outlives this call. The same text is returned in the answer, so
  // the client can tell which resource it belongs to.
  const std::string& uri = uri_value->get_ref<const std::string&>();
  auto content = resource_content(uri);
  if (!content) return std::move(content).take_error();
  return SortedJson{{"contents", SortedJson::array({{{"uri", uri},
                                                     {"mimeType", content->mime_type},
                                                     {"text", std::move(content->text)}}})}};
}

}  // namespace quillo::mcp_host
