// Prompts and resources: the fixed lists, the prompt texts and what each resource uri selects.
#include <gtest/gtest.h>

#include "mcp_host/prompts_resources.h"
#include "mcp_test_support.h"
#include "notes_file/note_json.h"
#include "notes_file/notes_file.h"

namespace quillo::mcp_host {
namespace {

using notes_file::Note;
using testing::respond;

// Flattens a result to one string, so that an answer and a failure can be compared in the same
// way; the "error: " prefix keeps a failure from being taken for JSON.
std::string result_of(const MethodResult& result) { return result ? compact_json(*result) : "error: " + result.error(); }

// The texts are compared whole, so order counts: the keys of each object come sorted (arguments,
// description, name, title), while the prompts and their arguments keep the order in which the
// host lists them. Only noteId and query are required, which matches the two prompts that fail
// without their argument in the next test.
TEST(McpPrompts, ListsTheFourPromptsWithTheirArguments) {
  EXPECT_EQ(
      result_of(list_prompts()),
      R"({"prompts":[)"
      R"({"arguments":[{"name":"title","required":false,"type":"string"},{"name":"template","required":false,"type":"string"}],)"
      R"("description":"Draft a new Quillo note.","name":"new-note","title":"Create a new note"},)"
      R"({"arguments":[{"name":"date","required":false,"type":"string"}],)"
      R"("description":"Creates today's journal note if missing, then opens it.","name":"daily-note","title":"Open today's daily note"},)"
      R"({"arguments":[{"name":"noteId","required":true,"type":"string"}],)"
      R"("description":"Summarize a specific Quillo note.","name":"summarize-note","title":"Summarize note"},)"
      R"({"arguments":[{"name":"query","required":true,"type":"string"}],)"
      R"("description":"Search Quillo notes and produce a digest.","name":"find-and-digest","title":"Find and digest notes"}]})");
}

// A title, template or date that is blank or not a string falls back to its default wording, so
// the template 7 reads as "Freeform note" and the date 20240101 as "today". A noteId or query in
// that state is an error instead. Prompt names are matched with their case, and a name that is not
// a string is reported as an unknown prompt with nothing after the colon.
TEST(McpPrompts, BuildsEachTextFromTrimmedArguments) {
  const struct {
    const char* params;
    const char* text;  // or the error
  } cases[] = {
      {R"({"name":"new-note"})",
       R"(Create a Quillo note titled "Untitled" using this template or guidance: Freeform note)"},
      {R"({"name":"new-note","arguments":{"title":"   ","template":7}})",
       R"(Create a Quillo note titled "Untitled" using this template or guidance: Freeform note)"},
      {R"({"name":"new-note","arguments":{"title":"  Plan  ","template":" a \"b\" "}})",
       R"(Create a Quillo note titled "Plan" using this template or guidance: a "b")"},
      {R"({"name":"daily-note","arguments":{"date":20240101}})",
       "Open or create the Quillo daily note for today. If it does not exist, create it."},
      {R"({"name":"daily-note","arguments":{"date":" 2024-01-01 "}})",
       "Open or create the Quillo daily note for 2024-01-01. If it does not exist, create it."},
      {R"({"name":"summarize-note","arguments":{"noteId":" n1 "}})",
       "Read quillo://notes/n1 and summarize the note clearly."},
      {R"({"name":"summarize-note","arguments":{"noteId":"  "}})", "error: Missing required argument: noteId"},
      {R"({"name":"summarize-note","arguments":"n1"})", "error: Missing required argument: noteId"},
      {R"({"name":"find-and-digest","arguments":{"query":"movies "}})",
       R"(Search Quillo notes for "movies" and produce a concise digest with links to relevant note ids.)"},
      {R"({"name":"find-and-digest"})", "error: Missing required argument: query"},
      {R"({"name":"Daily-Note"})", "error: Unknown prompt: Daily-Note"},
      {R"({"name":5})", "error: Unknown prompt: "},
      {R"("daily-note")", "error: Unknown prompt: "},
  };
  for (const auto& c : cases) {
    auto result = get_prompt(SortedJson::parse(c.params));
    // A failed result has no value to compare, so its error is checked here and the loop goes on
    // to the next case.
    if (!result) {
      EXPECT_EQ("error: " + result.error(), c.text) << c.params;
      continue;
    }
    // The description of a built prompt is the prompt's name, not the sentence that the list gives
    // for it. The extra pair of braces around the message makes "messages" an array that holds one
    // object.
    SortedJson expected{{"description", SortedJson::parse(c.params)["name"]},
                        {"messages", {{{"role", "user"}, {"content", {{"type", "text"}, {"text", c.text}}}}}}};
    EXPECT_EQ(*result, expected) << c.params;
  }
}

// The index has a fixed address under "uri", while single notes and folders are given as patterns
// under "uriTemplate". Only the note template promises Markdown; the index and the folders are
// JSON.
TEST(McpResources, ListsTheIndexAndTwoTemplates) {
  EXPECT_EQ(result_of(list_resources()),
            R"({"resources":[{"description":"Index of the user's Quillo notes.","mimeType":"application/json",)"
            R"("name":"Quillo Notes Index","uri":"quillo://notes"}]})");
  EXPECT_EQ(result_of(list_resource_templates()),
            R"({"resourceTemplates":[)"
            R"({"description":"Full Markdown content for a Quillo note.","mimeType":"text/markdown",)"
            R"("name":"Quillo Note","uriTemplate":"quillo://notes/{noteId}"},)"
            R"({"description":"Notes in a Quillo folder.","mimeType":"application/json",)"
            R"("name":"Quillo Folder","uriTemplate":"quillo://folders/{folder}"}]})");
}

class McpResourceRead : public ::testing::Test {
 protected:
  // The notes are saved in another order than the one expected back, so a reader that merely kept
  // the file's order would fail. "a/b" was updated at 20 and "spaced" at 30, yet "a/b" comes first
  // because it is pinned. Its id holds a slash, and the two folder names differ by one leading
  // space, to show that a uri is neither split nor trimmed.
  void SetUp() override {
    Note plain = notes_file::testing::make_note("plain", 10, "plain text");
    Note full = notes_file::testing::make_note("a/b", 20, "# Full\n", "Full");
    full.parent_id = "plain";
    full.folder = "Work";
    full.tags = {"x", "y"};
    full.pinned_at = 1;
    Note spaced = notes_file::testing::make_note("spaced", 30, "s");
    spaced.folder = " Work";
    ASSERT_TRUE(notes_file::save_notes_file({plain, full, spaced}).ok());
    notes_ = {full, spaced, plain};  // list order: pinned first, then newest first
  }

  // The text of the one content, checking its uri and type; or the error.
  std::string read(const SortedJson& uri, const char* mime_type = nullptr) {
    // The uri is passed as JSON rather than as a string, so that a case can send a value of the
    // wrong type, such as 5.
    auto result = read_resource(SortedJson{{"uri", uri}});
    if (!result) return "error: " + result.error();
    const SortedJson& contents = (*result)["contents"];
    EXPECT_EQ(contents.size(), 1u);
    // The answer must repeat the uri exactly as it was asked for, including spaces and slashes.
    EXPECT_EQ(contents[0]["uri"], uri);
    // Without a type the check is skipped, which lets one table mix JSON and Markdown resources.
    if (mime_type) {
      EXPECT_EQ(contents[0]["mimeType"], mime_type) << uri;
    }
    return contents[0]["text"].get<std::string>();
  }

  // Must exist before SetUp saves the notes, since save_notes_file is given no path. GoogleTest
  // builds a new fixture object for each test, so every test starts with its own folder.
  testing::TempNotesDir dir_;
  std::vector<Note> notes_;
};

// A missing folder, parentId or title is written as null and missing tags as [], so each entry has
// the same six keys. The markdown is left out; a client reads it through the uri of the note.
TEST_F(McpResourceRead, IndexSummarisesNotesWithExplicitNulls) {
  EXPECT_EQ(read("quillo://notes", "application/json"),
            "[\n"
            "  {\n    \"folder\": \"Work\",\n    \"id\": \"a/b\",\n    \"parentId\": \"plain\",\n"
            "    \"tags\": [\n      \"x\",\n      \"y\"\n    ],\n    \"title\": \"Full\",\n    \"updatedAt\": 20\n  },\n"
            "  {\n    \"folder\": \" Work\",\n    \"id\": \"spaced\",\n    \"parentId\": null,\n    \"tags\": [],\n"
            "    \"title\": null,\n    \"updatedAt\": 30\n  },\n"
            "  {\n    \"folder\": null,\n    \"id\": \"plain\",\n    \"parentId\": null,\n    \"tags\": [],\n"
            "    \"title\": null,\n    \"updatedAt\": 10\n  }\n"
            "]");
}

TEST_F(McpResourceRead, SelectsByExactBytes) {
  // A folder is expected to answer with the very text that a notes file holding just those notes
  // would have, so the expected text is made by the store's own writer.
  auto file_text = [](const std::vector<Note>& notes) { return *notes_file::notes_file_text(notes); };
  const struct {
    SortedJson uri;
    std::string text;
  } cases[] = {
      {"quillo://notes/plain", "plain text"},
      {"quillo://notes/a/b", "# Full\n"},
      {"quillo://notes/", "error: Note not found: "},
      {"quillo://notes/ plain", "error: Note not found:  plain"},
      {"quillo://folders/Work", file_text({notes_[0]})},
      {"quillo://folders/ Work", file_text({notes_[1]})},
      {"quillo://folders/", file_text(notes_)},
      {"quillo://folders/  ", file_text(notes_)},
      {"quillo://folders/None", "[]"},
      {"QUILLO://notes", "error: Unknown resource: QUILLO://notes"},
      {"quillo://notes?x=1", "error: Unknown resource: quillo://notes?x=1"},
      {"quillo://note", "error: Unknown resource: quillo://note"},
      {"quillo://folders", "error: Unknown resource: quillo://folders"},
      {"quillo://Notes/plain", "error: Unknown resource: quillo://Notes/plain"},
      {"", "error: Unknown resource: "},
      {5, "error: Missing resource uri"},
  };
  for (const auto& c : cases) EXPECT_EQ(read(c.uri), c.text) << c.uri;
  // The table above does not check the types, so one note and one folder are read again with
  // theirs.
  EXPECT_EQ(read("quillo://notes/a/b", "text/markdown"), "# Full\n");
  EXPECT_EQ(read("quillo://folders/Work", "application/json"), file_text({notes_[0]}));
  EXPECT_EQ(result_of(read_resource(SortedJson::object())), "error: Missing resource uri");
  // The same failure seen through the transport: the method's error text becomes the message of a
  // JSON-RPC error with code -32000, and the request's id is kept.
  EXPECT_EQ(respond(R"({"id":1,"method":"resources/read"})"),
            R"({"error":{"code":-32000,"message":"Missing resource uri"},"id":1,"jsonrpc":"2.0"})");
}

// Both resources stop at 100 of the 150 notes.
TEST(McpResourcePages, IndexAndFolderCarryTheFirstHundredInListOrder) {
  testing::TempNotesDir dir;
  std::vector<Note> notes;
  for (int i = 0; i < 150; ++i) {
    // The times rise from 1 to 150, so the newest note is n149 and the list runs opposite to the
    // order in the file.
    Note note = notes_file::testing::make_note("n" + std::to_string(i), 1 + i);
    note.folder = "All";
    notes.push_back(note);
  }
  ASSERT_TRUE(notes_file::save_notes_file(notes).ok());
  auto text_of = [](const char* uri) {
    auto result = read_resource(SortedJson{{"uri", uri}});
    return SortedJson::parse((*result)["contents"][0]["text"].get<std::string>());
  };
  SortedJson index = text_of("quillo://notes");
  SortedJson folder = text_of("quillo://folders/All");
  // These sizes are asserted, not just expected, because element 99 is read below.
  ASSERT_EQ(index.size(), 100u);
  ASSERT_EQ(folder.size(), 100u);
  EXPECT_EQ(index[0]["id"], "n149");
  // Newest first, entry k is note 149 - k, so the last of the hundred entries, at 99, is n50.
  EXPECT_EQ(index[99]["id"], "n50");
  EXPECT_EQ(folder[99]["id"], "n50");
}

}  // namespace
}  // namespace quillo::mcp_host
