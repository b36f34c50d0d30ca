// The notes tools: argument readers, the write switch, the change event and the answers.
#include <gtest/gtest.h>

#include "mcp_host/tools.h"
#include "mcp_test_support.h"
#include "notes_file/notes_file.h"

namespace quillo::mcp_host {
namespace {

using notes_file::Note;
using testing::tool_params;

SortedJson parsed(std::string_view text) { return SortedJson::parse(text); }

// Each value goes through both readers, which must agree: where the optional one gives nothing,
// the required one fails with the same message, whether the key is missing, has the wrong type or
// is blank. White space inside the text is kept, as in "a  b".
TEST(McpToolReaders, StringArgumentsAreTrimmedOfUnicodeWhiteSpace) {
  const struct {
    const char* value;  // the JSON value under "k"; empty for a missing key
    std::optional<std::string> read;
  } cases[] = {
      {"", std::nullopt},
      {"null", std::nullopt},
      {"5", std::nullopt},
      {"true", std::nullopt},
      {"[\"x\"]", std::nullopt},
      {"{\"x\":1}", std::nullopt},
      {"\"\"", std::nullopt},
      {"\" \\t\\n\\u000b\\f\\r\"", std::nullopt},
      {"\"\\u0085\\u00a0\\u1680\\u2000\\u200a\\u2028\\u2029\\u202f\\u205f\\u3000\"", std::nullopt},
      {"\"  a  b \"", "a  b"},
      {"\"\\u3000x\\u00a0\"", "x"},
      {"\"\\u200bx\"", "\u200bx"},  // zero width space is not white space
      {"\"\\ufeffx\"", "\ufeffx"},
  };
  for (const auto& c : cases) {
    // An empty table entry builds an object without the key; any other entry is placed as raw
    // JSON, so that "5" is a number and "\"\"" a string.
    SortedJson arguments = *c.value ? parsed(std::string("{\"k\":") + c.value + "}") : SortedJson::object();
    EXPECT_EQ(optional_string_arg(arguments, "k"), c.read) << c.value;
    auto required = required_string_arg(arguments, "k");
    if (c.read) {
      // Taking the error when there is no value makes an unexpected failure show its message,
      // where reading the absent value would be wrong.
      EXPECT_EQ(required.ok() ? *required : required.error(), *c.read) << c.value;
    } else {
      ASSERT_FALSE(required.ok()) << c.value;
      EXPECT_EQ(required.error(), "Missing required argument: k");
    }
  }
  EXPECT_EQ(optional_string_arg(parsed("\"k\""), "k"), std::nullopt);  // not an object: no keys
}

// An empty array gives an empty list and not "no tags argument". The difference matters for
// update_note, where the first clears the tags and the second keeps them. Repeated tags stay: from
// " a ", "", 3, "a", null, "  ", ["b"] and "c" come a, a, c.
TEST(McpToolReaders, TagsKeepNonBlankStringsTrimmedInOrder) {
  using Tags = std::optional<std::vector<std::string>>;
  const struct {
    const char* arguments;
    Tags tags;
  } cases[] = {
      {"{}", std::nullopt},
      {R"({"tags":"a"})", std::nullopt},
      {R"({"tags":null})", std::nullopt},
      {R"({"tags":{"a":1}})", std::nullopt},
      {R"({"tags":[]})", std::vector<std::string>{}},
      {R"({"tags":[" a ","",3,"a",null,"  ",["b"],"c"]})", std::vector<std::string>{"a", "a", "c"}},
  };
  for (const auto& c : cases) EXPECT_EQ(tags_arg(parsed(c.arguments)), c.tags) << c.arguments;
}

// The largest limit is 2^64 - 1; one more no longer fits and counts as no limit. The reader has no
// error to give: a value it cannot use, such as 5.0, "5" or -1, is treated as if the key were
// absent, so the tool goes on with its own default.
TEST(McpToolReaders, LimitCountsOnlyAsAnUnsignedIntegerLiteral) {
  const struct {
    const char* arguments;
    std::optional<std::uint64_t> limit;
  } cases[] = {
      {"{}", std::nullopt},
      {R"({"limit":0})", 0},
      {R"({"limit":7})", 7},
      {R"({"limit":18446744073709551615})", UINT64_MAX},
      {R"({"limit":18446744073709551616})", std::nullopt},
      {R"({"limit":-1})", std::nullopt},
      {R"({"limit":-0})", 0},
      {R"({"limit":5.0})", std::nullopt},
      {R"({"limit":1e1})", std::nullopt},
      {R"({"limit":"5"})", std::nullopt},
      {R"({"limit":null})", std::nullopt},
      {R"({"limit":true})", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(limit_arg(parsed(c.arguments)), c.limit) << c.arguments;
}

// A missing key keeps the parent, null makes the note top-level, and text sets a parent after
// trimming. Blank text and values of other types are errors with different messages, so that a
// mistaken value can never pass for the null that detaches a note.
TEST(McpToolReaders, ParentIdHasFiveStates) {
  using notes_file::KeepParent;
  using notes_file::MakeTopLevel;
  using notes_file::ParentChange;
  using notes_file::SetParent;
  const std::string blank = "parentId must be an existing note id or null for a top-level note.";
  const std::string wrong_type = "parentId must be a string or null.";
  // A case without a change expects the error beside it.
  const struct {
    const char* arguments;
    std::optional<ParentChange> change;
    std::string error;
  } cases[] = {
      {"{}", ParentChange{KeepParent{}}, ""},
      {R"({"parentId":null})", ParentChange{MakeTopLevel{}}, ""},
      {R"({"parentId":" p1\u00a0"})", ParentChange{SetParent{"p1"}}, ""},
      {R"({"parentId":""})", std::nullopt, blank},
      {R"({"parentId":" \n "})", std::nullopt, blank},
      {R"({"parentId":5})", std::nullopt, wrong_type},
      {R"({"parentId":false})", std::nullopt, wrong_type},
      {R"({"parentId":["p1"]})", std::nullopt, wrong_type},
      {R"({"parentId":{}})", std::nullopt, wrong_type},
  };
  for (const auto& c : cases) {
    auto read = parent_change_arg(parsed(c.arguments));
    if (c.change) {
      // The streamed error is evaluated only if the assertion fails, so it is not asked of a good
      // result.
      ASSERT_TRUE(read.ok()) << c.arguments << ": " << read.error();
      // Compares the kind of change and its content, so "p1" must also have lost its spaces.
      EXPECT_EQ(*read, *c.change) << c.arguments;
    } else {
      ASSERT_FALSE(read.ok()) << c.arguments;
      EXPECT_EQ(read.error(), c.error) << c.arguments;
    }
  }
}

// Calls a tool and gives the parsed JSON of its text answer, or the error text as a string.
struct ToolCall {
  // Counts the change events over the life of the object, so the tests compare running totals.
  int changes = 0;
  // An error comes back as a JSON string, which lets a test compare the call directly with the
  // expected message. A success is the tool's own object or array.
  SortedJson operator()(const char* name, SortedJson arguments = SortedJson::object()) {
    auto result = call_mcp_tool(tool_params(name, std::move(arguments)), [this] { ++changes; });
    if (!result) return SortedJson(result.error());
    EXPECT_EQ((*result)["isError"], false);
    EXPECT_EQ((*result)["content"].size(), 1u);
    EXPECT_EQ((*result)["content"][0]["type"], "text");
    // The answer is JSON inside a text field, so it has to be parsed once more.
    return SortedJson::parse((*result)["content"][0]["text"].get<std::string>());
  }
};

TEST(McpWriteSwitch, IsReadFromTheFileOnEveryWriteBeforeAnyArgument) {
  testing::TempNotesDir dir;
  ToolCall call;
  // No settings file: off. The switch comes before the missing arguments.
  EXPECT_EQ(call("create_note"), kWriteAccessDisabled);
  EXPECT_EQ(call("update_note"), kWriteAccessDisabled);
  // The refused calls must not even have created the notes file.
  EXPECT_FALSE(std::filesystem::exists(dir.file()));

  testing::set_write_switch(dir, true);
  SortedJson created = call("create_note", {{"title", "Groceries"}, {"content", "milk"}});
  ASSERT_TRUE(created.is_object()) << created;
  // The exact bytes are kept, to show that the refused update below leaves the file untouched.
  const std::string stored = dir.read();

  testing::set_write_switch(dir, false);
  // The arguments are good this time, so the switch alone is what refuses the call. It was on for
  // the create just before, so its state cannot be remembered between calls.
  EXPECT_EQ(call("update_note", {{"id", created["id"]}, {"content", "eggs"}}), kWriteAccessDisabled);
  EXPECT_EQ(dir.read(), stored);

  // A damaged settings file counts as absent: off.
  testing::write_file(dir.folder() / "notes-mcp-settings.json", R"({"readWriteEnabled": true,})");
  EXPECT_EQ(call("update_note", {{"id", created["id"]}, {"content", "eggs"}}), kWriteAccessDisabled);

  testing::set_write_switch(dir, true);
  EXPECT_EQ(call("update_note", {{"id", created["id"]}, {"content", "eggs"}})["markdown"], "eggs");
  // The read tools never look at it.
  testing::set_write_switch(dir, false);
  EXPECT_EQ(call("read_note", {{"id", created["id"]}})["markdown"], "eggs");
  // One event for the create and one for the update that was let through; the four refused calls
  // and the read add none.
  EXPECT_EQ(call.changes, 2);
}

// The event tells listeners to read the store again, so it must come after the file has changed,
// and not at all when nothing was written.
TEST(McpChangeEvent, FollowsOnlySuccessfulWrites) {
  testing::TempNotesDir dir;
  testing::set_write_switch(dir, true);
  ToolCall call;
  SortedJson note = call("create_note", {{"title", "t"}, {"content", "c"}});
  EXPECT_EQ(call.changes, 1);
  // The event comes after the write: the note is in the file by then.
  std::string in_file_at_event;
  // This call has an emitter of its own in place of the counter, which is why call.changes is
  // still 1 at the end.
  auto result = call_mcp_tool(tool_params("update_note", {{"id", note["id"]}, {"title", "u"}}),
                              [&] { in_file_at_event = dir.read(); });
  ASSERT_TRUE(result.ok());
  EXPECT_NE(in_file_at_event.find("\"title\": \"u\""), std::string::npos);

  // Five writes that fail for different reasons (no content, unknown parent, unknown note, blank
  // parent, the note as its own parent), then three reads that succeed. None of the eight may
  // raise an event.
  const struct {
    const char* tool;
    SortedJson arguments;
  } failing[] = {
      {"create_note", {{"title", "t"}}},
      {"create_note", {{"title", "t"}, {"content", "c"}, {"parentId", "missing"}}},
      {"update_note", {{"id", "missing"}, {"title", "x"}}},
      {"update_note", {{"id", note["id"]}, {"parentId", ""}}},
      {"update_note", {{"id", note["id"]}, {"parentId", note["id"]}}},
      {"list_notes", SortedJson::object()},
      {"read_note", {{"id", note["id"]}}},
      {"search_notes", {{"query", "t"}}},
  };
  // The answers are dropped; the count below is what matters.
  for (const auto& f : failing) call(f.tool, f.arguments);
  EXPECT_EQ(call.changes, 1);
}

TEST(McpTools, CreateStoresTrimmedTextAndReadsParentLikeTheStore) {
  testing::TempNotesDir dir;
  testing::set_write_switch(dir, true);
  ToolCall call;
  // Content of white space alone is empty after trimming and counts as missing, as does a title
  // that is a number.
  EXPECT_EQ(call("create_note", {{"title", "t"}, {"content", " \n\t "}}), "Missing required argument: content");
  EXPECT_EQ(call("create_note", {{"title", 5}, {"content", "c"}}), "Missing required argument: title");

  // Trimming works on the ends of the whole text, so the line break between "body" and "line"
  // stays. The blank tag and the number 1 are dropped, and the repeated "a" is kept.
  SortedJson parent = call("create_note", {{"title", " Parent "},
                                           {"content", "\n\n  body\nline  \n\n"},
                                           {"folder", "  Work "},
                                           {"tags", {" a ", "", 1, "a"}}});
  EXPECT_EQ(parent["title"], "Parent");
  EXPECT_EQ(parent["markdown"], "body\nline");
  EXPECT_EQ(parent["folder"], "Work");
  EXPECT_EQ(parent["tags"], SortedJson({"a", "a"}));
  // A top-level note has no parentId key at all, not a null one.
  EXPECT_FALSE(parent.contains("parentId"));

  // Creating is more lenient than updating: blank text, null and even a number make a top-level
  // note here, while update_note refuses the blank text and the number.
  for (SortedJson top : {SortedJson(""), SortedJson(nullptr), SortedJson(" "), SortedJson(4)})
    EXPECT_FALSE(call("create_note", {{"title", "t"}, {"content", "c"}, {"parentId", top}}).contains("parentId"))
        << top;
  // The spaces around the parent's id are trimmed before the note is looked up.
  SortedJson child = call("create_note", {{"title", "t"}, {"content", "c"}, {"parentId", " " +
                                                                              parent["id"].get<std::string>() + " "}});
  EXPECT_EQ(child["parentId"], parent["id"]);
  // Text that is not blank must name a note that exists; otherwise the create fails rather than
  // falling back to the top level.
  EXPECT_EQ(call("create_note", {{"title", "t"}, {"content", "c"}, {"parentId", "nope"}}),
            "Parent note not found: nope");
}

TEST(McpTools, UpdateChangesOnlyWhatItIsGiven) {
  testing::TempNotesDir dir;
  testing::set_write_switch(dir, true);
  ToolCall call;
  SortedJson parent = call("create_note", {{"title", "P"}, {"content", "p"}});
  // Each field gets a value, so that a field lost in a later update would show.
  SortedJson note = call("create_note", {{"title", "T"}, {"content", "c"}, {"folder", "F"}, {"tags", {"x", "y"}},
                                         {"parentId", parent["id"]}});
  const SortedJson id = note["id"];

  // Blank or non-string title, content and folder change nothing, yet the note is updated.
  SortedJson same = call("update_note", {{"id", id}, {"title", "  "}, {"content", 3}, {"folder", ""}});
  EXPECT_EQ(same["title"], "T");
  EXPECT_EQ(same["markdown"], "c");
  EXPECT_EQ(same["folder"], "F");
  EXPECT_EQ(same["parentId"], parent["id"]);
  // An update without new content adds no version: there is still the one from the create.
  EXPECT_EQ(same["versions"].size(), 1u);
  // Two creates and this update. The event follows a successful write even if no field has a new
  // value.
  EXPECT_EQ(call.changes, 3);

  // Tags that are not an array are ignored, an array replaces the whole list, and an empty array
  // removes it, after which the key is absent from the note.
  EXPECT_EQ(call("update_note", {{"id", id}, {"tags", "z"}})["tags"], SortedJson({"x", "y"}));
  EXPECT_EQ(call("update_note", {{"id", id}, {"tags", {" z ", "", 9, "z"}}})["tags"], SortedJson({"z", "z"}));
  EXPECT_FALSE(call("update_note", {{"id", id}, {"tags", SortedJson::array()}}).contains("tags"));

  // New content adds a version, which stands first in the list and becomes the active one.
  SortedJson rewritten = call("update_note", {{"id", " " + id.get<std::string>() + " "}, {"content", " new \n"}});
  EXPECT_EQ(rewritten["markdown"], "new");
  EXPECT_EQ(rewritten["versions"][0]["label"], "MCP update");
  EXPECT_EQ(rewritten["activeVersionId"], rewritten["versions"][0]["id"]);

  // The failed moves here and below leave the note under its parent, which the cycle check further
  // down depends on.
  EXPECT_EQ(call("update_note", {{"id", id}, {"parentId", " "}}),
            "parentId must be an existing note id or null for a top-level note.");
  EXPECT_EQ(call("update_note", {{"id", id}, {"parentId", 1}}), "parentId must be a string or null.");
  // Both arguments are wrong, and the error names the id, so the id is checked first.
  EXPECT_EQ(call("update_note", {{"parentId", 1}}), "Missing required argument: id");
  // The note is a child of this parent, so placing the parent under it would close a loop.
  EXPECT_EQ(call("update_note", {{"id", parent["id"]}, {"parentId", id}}),
            "Moving this note would create a parent/subnote cycle.");
  // Null detaches the note, and the next call shows that it can be attached again.
  EXPECT_FALSE(call("update_note", {{"id", id}, {"parentId", nullptr}}).contains("parentId"));
  EXPECT_EQ(call("update_note", {{"id", id}, {"parentId", parent["id"]}})["parentId"], parent["id"]);
  // An unknown id is an error even when the call asks for no change.
  EXPECT_EQ(call("update_note", {{"id", "nope"}}), "Note not found: nope");
}

TEST(McpTools, ReadingToolsPassTheirArgumentsToTheStore) {
  testing::TempNotesDir dir;
  std::vector<Note> notes;
  for (int i = 0; i < 150; ++i) {
    // The times fall from 1000 to 851, so with the newest first the list order is n0, n1, n2 and
    // so on.
    Note note = notes_file::testing::make_note("n" + std::to_string(i), 1000 - i, "body " + std::to_string(i),
                                               "Title " + std::to_string(i));
    // A note in the folder "Even" that is also tagged "three" has a number divisible by 6; the
    // filter below relies on this.
    if (i % 2 == 0) note.folder = "Even";
    if (i % 3 == 0) note.tags = {"three"};
    notes.push_back(note);
  }
  ASSERT_TRUE(notes_file::save_notes_file(notes).ok());
  ToolCall call;

  // No limit (and a limit that is not an integer literal): the store's page of 100, not 20.
  for (SortedJson arguments : {SortedJson::object(), SortedJson{{"limit", "5"}}, SortedJson{{"limit", 5.0}}}) {
    // Neither "5" nor 5.0 is an integer literal, so both give a full page and not five notes. 50
    // of the 150 notes remain, hence a next cursor, which is the position to go on from, as a
    // string.
    SortedJson page = call("list_notes", arguments);
    EXPECT_EQ(page["notes"].size(), 100u) << arguments;
    EXPECT_EQ(page["nextCursor"], "100");
    EXPECT_EQ(page["schemaVersion"], 2);
  }
  // Both filters leave n0, n6, n12, n18 and so on. The cursor counts within that filtered list:
  // "1" skips n0, the three notes are n6, n12 and n18, and the next position is 4.
  SortedJson filtered = call("list_notes", {{"folder", " Even "}, {"tag", "three"}, {"limit", 3}, {"cursor", "1"}});
  ASSERT_EQ(filtered["notes"].size(), 3u);
  EXPECT_EQ(filtered["notes"][0]["id"], "n6");
  EXPECT_EQ(filtered["nextCursor"], "4");
  // A blank folder means no folder filter, not a folder with a blank name.
  EXPECT_EQ(call("list_notes", {{"folder", "  "}})["notes"].size(), 100u);

  EXPECT_EQ(call("read_note", {{"id", "\tn7 "}})["title"], "Title 7");
  // A number is not taken as an id, so this is a missing argument; the text "n7x" below is an id
  // that matches no note, since ids are not matched by prefix.
  EXPECT_EQ(call("read_note", {{"id", 7}}), "Missing required argument: id");
  EXPECT_EQ(call("read_note", {{"id", "n7x"}}), "Note not found: n7x");

  // The query is trimmed and matched without regard to case, and just one title contains "title
  // 149".
  SortedJson hits = call("search_notes", {{"query", " TITLE 149 "}});
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0]["note"]["id"], "n149");
  EXPECT_EQ(hits[0]["score"], 6);
  EXPECT_EQ(hits[0]["snippet"], "body 149");
  // Every body contains the word, so the counts show the limits: 10 without a limit, at most 50
  // when 80 is asked for, and 10 again for -3, which does not count as a limit.
  EXPECT_EQ(call("search_notes", {{"query", "body"}}).size(), 10u);
  EXPECT_EQ(call("search_notes", {{"query", "body"}, {"limit", 80}}).size(), 50u);
  EXPECT_EQ(call("search_notes", {{"query", "body"}, {"limit", -3}}).size(), 10u);
  EXPECT_EQ(call("search_notes", {{"query", " "}}), "Missing required argument: query");
}

TEST(McpTools, AnswerTextIsPrettyJsonWithSortedKeys) {
  testing::TempNotesDir dir;
  // The text mixes characters that must be escaped (quote, backslash, newline, tab and the control
  // characters 1 and 1f) with some that must not be: 7f, the accented letter and the slash pass
  // through as they are.
  Note note = notes_file::testing::make_note("n1", 5, "a\"b\\c\n\t\x01\x1f\x7f é/", "Ti");
  // The two fields without a value must be left out of the answer, not written as null; that
  // differs from the index resource, which spells out its nulls.
  note.versions.push_back({"v1", "m", std::nullopt, std::nullopt, 4, "Created", "created"});
  note.active_version_id = "v1";
  ASSERT_TRUE(notes_file::save_notes_file({note}).ok());
  // The emitter is left empty, as a read has no change to report.
  auto result = call_mcp_tool(tool_params("read_note", {{"id", "n1"}}), {});
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ((*result)["content"][0]["text"].get<std::string>(),
            "{\n"
            "  \"activeVersionId\": \"v1\",\n"
            "  \"createdAt\": 5,\n"
            "  \"id\": \"n1\",\n"
            "  \"markdown\": \"a\\\"b\\\\c\\n\\t\\u0001\\u001f\x7f é/\",\n"
            "  \"title\": \"Ti\",\n"
            "  \"updatedAt\": 5,\n"
            "  \"versions\": [\n"
            "    {\n"
            "      \"createdAt\": 4,\n"
            "      \"id\": \"v1\",\n"
            "      \"kind\": \"created\",\n"
            "      \"label\": \"Created\",\n"
            "      \"markdown\": \"m\"\n"
            "    }\n"
            "  ]\n"
            "}");
  // A search without hits is a success with an empty array as its text, not an error.
  auto none = call_mcp_tool(tool_params("search_notes", {{"query", "zzz"}}), {});
  ASSERT_TRUE(none.ok());
  EXPECT_EQ((*none)["content"][0]["text"], "[]");
  // The envelope around the text has sorted keys as well: content before isError, and text before
  // type.
  EXPECT_EQ(compact_json(*none), R"({"content":[{"text":"[]","type":"text"}],"isError":false})");
}

}  // namespace
}  // namespace quillo::mcp_host
