// The JSON-RPC envelope: which messages are answered, how ids come back, and the fixed
// answers of initialize and tools/list.
#include <gtest/gtest.h>

#include "mcp_test_support.h"
#include "notes_file/note_json.h"
#include "notes_file/notes_file.h"
#include "notes_file/store.h"
#include "notes_file/text.h"

namespace quillo::mcp_host {
namespace {

using testing::kNoResponse;
using testing::respond;

// The presence of an "id" member decides whether a message is answered, not its value: an id of
// null gets a response, while a message without one, or one that is not an object, gets none. A
// method that is not a string counts as an empty name.
TEST(McpEnvelope, AnswersRequestsAndLeavesNotificationsUnanswered) {
  testing::TempNotesDir dir;
  // Responses are compared as exact text, with object keys sorted at every depth. That is why the
  // id {"z":1,"a":{"y":2,"b":3}} comes back with "a" before "z" and "b" before "y". The id
  // 18446744073709551615 is the largest unsigned 64-bit value and must not lose digits by passing
  // through a double.
  const struct {
    const char* message;
    const char* response;
  } cases[] = {
      // Ids of every JSON type come back unchanged.
      {R"({"jsonrpc":"2.0","id":null,"method":"ping"})", R"({"id":null,"jsonrpc":"2.0","result":{}})"},
      {R"({"id":"a b","method":"ping"})", R"({"id":"a b","jsonrpc":"2.0","result":{}})"},
      {R"({"id":0,"method":"ping"})", R"({"id":0,"jsonrpc":"2.0","result":{}})"},
      {R"({"id":-7,"method":"ping"})", R"({"id":-7,"jsonrpc":"2.0","result":{}})"},
      {R"({"id":2.5,"method":"ping"})", R"({"id":2.5,"jsonrpc":"2.0","result":{}})"},
      {R"({"id":18446744073709551615,"method":"ping"})",
       R"({"id":18446744073709551615,"jsonrpc":"2.0","result":{}})"},
      {R"({"id":true,"method":"ping"})", R"({"id":true,"jsonrpc":"2.0","result":{}})"},
      {R"({"id":[1,"x",null],"method":"ping"})", R"({"id":[1,"x",null],"jsonrpc":"2.0","result":{}})"},
      {R"({"id":{"z":1,"a":{"y":2,"b":3}},"method":"ping"})",
       R"({"id":{"a":{"b":3,"y":2},"z":1},"jsonrpc":"2.0","result":{}})"},
      // jsonrpc is not read, nor are other top-level keys.
      {R"({"jsonrpc":"1.0","id":1,"method":"ping","extra":true})", R"({"id":1,"jsonrpc":"2.0","result":{}})"},
      {R"({"id":1,"method":"ping"})", R"({"id":1,"jsonrpc":"2.0","result":{}})"},
      // Without an id nothing is answered, whatever the method.
      {R"({"jsonrpc":"2.0","method":"notifications/initialized"})", kNoResponse},
      {R"({"jsonrpc":"2.0","method":"ping"})", kNoResponse},
      {R"({"method":"no/such/method","params":5})", kNoResponse},
      {R"({})", kNoResponse},
      {R"([{"id":1,"method":"ping"}])", kNoResponse},
      {R"(5)", kNoResponse},
      {R"("ping")", kNoResponse},
      {R"(null)", kNoResponse},
      // Unknown and malformed methods: -32000, the name as received.
      {R"({"id":3,"method":"notifications/initialized"})",
       R"({"error":{"code":-32000,"message":"Unsupported MCP method: notifications/initialized"},"id":3,"jsonrpc":"2.0"})"},
      {R"({"id":7})", R"({"error":{"code":-32000,"message":"Unsupported MCP method: "},"id":7,"jsonrpc":"2.0"})"},
      {R"({"id":7,"method":7})", R"({"error":{"code":-32000,"message":"Unsupported MCP method: "},"id":7,"jsonrpc":"2.0"})"},
      {R"({"id":7,"method":null})", R"({"error":{"code":-32000,"message":"Unsupported MCP method: "},"id":7,"jsonrpc":"2.0"})"},
      {R"({"id":8,"method":"Ping"})", R"({"error":{"code":-32000,"message":"Unsupported MCP method: Ping"},"id":8,"jsonrpc":"2.0"})"},
      {R"({"id":8,"method":" ping"})", R"({"error":{"code":-32000,"message":"Unsupported MCP method:  ping"},"id":8,"jsonrpc":"2.0"})"},
      {R"({"id":8,"method":"ping "})", R"({"error":{"code":-32000,"message":"Unsupported MCP method: ping "},"id":8,"jsonrpc":"2.0"})"},
      {R"({"id":8,"method":"tools/List"})", R"({"error":{"code":-32000,"message":"Unsupported MCP method: tools/List"},"id":8,"jsonrpc":"2.0"})"},
      {R"({"id":null,"method":"resources/subscribe"})", R"({"error":{"code":-32000,"message":"Unsupported MCP method: resources/subscribe"},"id":null,"jsonrpc":"2.0"})"},
      // params that is not an object has no keys.
      {R"({"id":9,"method":"tools/call","params":"read_note"})",
       R"({"error":{"code":-32000,"message":"Unknown tool: "},"id":9,"jsonrpc":"2.0"})"},
      {R"({"id":9,"method":"tools/call","params":{"name":"read_note "}})",
       R"({"error":{"code":-32000,"message":"Unknown tool: read_note "},"id":9,"jsonrpc":"2.0"})"},
      {R"({"id":9,"method":"tools/call","params":{"name":"read_note","arguments":[1]}})",
       R"({"error":{"code":-32000,"message":"Missing required argument: id"},"id":9,"jsonrpc":"2.0"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(respond(c.message), c.response) << c.message;
}

TEST(McpEnvelope, NotificationThatNamesAWriteToolRunsNothing) {
  testing::TempNotesDir dir;
  // Writing is allowed here, so the missing id is the one thing that keeps the note from being
  // created.
  testing::set_write_switch(dir, true);
  int changes = 0;
  auto counted = [&] { ++changes; };
  EXPECT_EQ(respond(R"({"jsonrpc":"2.0","method":"tools/call","params":{"name":"create_note",)"
                    R"("arguments":{"title":"t","content":"c"}}})",
                    counted),
            kNoResponse);
  // Silence alone would not prove that the tool was skipped, so the test also checks that no notes
  // file appeared and that the change callback never ran.
  EXPECT_FALSE(std::filesystem::exists(dir.file()));
  EXPECT_EQ(changes, 0);
}

TEST(McpEnvelope, InitializeAnswersItsFixedResultWhateverTheClientAsks) {
  const std::string expected = testing::golden("initialize_response.json");
  // Stops at once if the expected text came back empty, since a comparison with it would say
  // nothing about the answer.
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(respond(R"({"jsonrpc":"2.0","id":1,"method":"initialize"})"), expected);
  // The id stays 1 because it is part of the response. The protocol version, capabilities and
  // client name differ from the bare request and must leave no trace in the answer.
  EXPECT_EQ(respond(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2024-11-05",)"
                    R"("capabilities":{"roots":{}},"clientInfo":{"name":"c","version":"0"}}})"),
            expected);
}

TEST(McpEnvelope, InstructionsAreTwelveLinesWithTheSecondAndEleventhEmpty) {
  std::string_view text = kServerInstructions;
  EXPECT_EQ(text.size(), 1802u);
  std::vector<std::string_view> lines;
  // Splits at each newline and keeps empty lines. For the last line find returns npos, and substr
  // cuts the oversized length down to what is left. The line is stored before the loop ends, so a
  // newline at the very end would count as a thirteenth, empty line.
  for (std::size_t start = 0;;) {
    std::size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  ASSERT_EQ(lines.size(), 12u);
  // Indexes start at zero, so 1 and 10 are the second and eleventh lines. The comparison works
  // both ways: those two must be empty and the other ten must not.
  for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i].empty(), i == 1 || i == 10) << i;
  EXPECT_EQ(lines[2], "Target-resolution workflow:");
}

TEST(McpEnvelope, ToolListIsFixedAndIgnoresTheWriteSwitch) {
  testing::TempNotesDir dir;
  const std::string expected = testing::golden("tools_list_response.json");
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(respond(R"({"id":"list","method":"tools/list"})"), expected);
  // Turned on between two requests with the same id, so any difference in the list would come from
  // the switch or from the cursor that the second request adds.
  testing::set_write_switch(dir, true);
  EXPECT_EQ(respond(R"({"id":"list","method":"tools/list","params":{"cursor":"x"}})"), expected);
}

TEST(McpEnvelope, StoreFailuresBecomeErrorsWithTheStoreText) {
  testing::TempNotesDir dir;
  dir.write("{not json");
  // Loading the broken file directly yields the store's own message, so the expected response
  // follows its wording instead of repeating it here.
  auto load = notes_file::load_notes_file();
  ASSERT_FALSE(load.ok());
  SortedJson expected{{"error", {{"code", -32000}, {"message", load.error()}}}, {"id", 1}, {"jsonrpc", "2.0"}};
  EXPECT_EQ(respond(R"({"id":1,"method":"tools/call","params":{"name":"list_notes"}})"), compact_json(expected));
}

TEST(McpJsonText, RefusesNestingDeeperThanTheLimit) {
  // Builds arrays nested exactly depth levels deep, for example [[[]]] for 3, to test both sides
  // of the limit.
  auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_TRUE(parse_json_message(nested(kMaxJsonDepth)).ok());
  auto deep = parse_json_message(nested(kMaxJsonDepth + 1));
  ASSERT_FALSE(deep.ok());
  EXPECT_EQ(deep.error(), "JSON nesting is deeper than 128 levels");
  // Brackets inside strings are text, not nesting.
  EXPECT_TRUE(parse_json_message("\"" + std::string(1000, '[') + "\\\"\"").ok());
  // One complete value must fill the whole message: text after it is an error, and so is an empty
  // message.
  EXPECT_FALSE(parse_json_message(R"({"id":1} x)").ok());
  EXPECT_FALSE(parse_json_message("").ok());
}

// The reader quotes the token it stopped at; a long one is cut (never inside a character), so a
// message of megabytes does not become a failure line of megabytes.
TEST(McpJsonText, TheReadersErrorTextStaysShortWhateverTheToken) {
  std::string characters;
  // Each round adds one character of three UTF-8 bytes, 3000 bytes in all, which is long enough to
  // be cut.
  for (int i = 0; i < 1000; ++i) characters += "\xE6\x9D\xB1";
  const struct {
    std::string text;
    std::string starts;
  } cases[] = {
      {"[\"" + std::string(1 << 20, 'x'),
       "[json.exception.parse_error.101] parse error at line 1, column 1048579: syntax error while parsing value - "
       "invalid string: missing closing quote; last read: '\"xxx"},
      {"[" + std::string(1 << 20, '7') + "]", "[json.exception.out_of_range.406] number overflow parsing '777"},
      // Three-byte characters after none, one and two others: the cut falls at every place in one.
      {"[\"" + characters, "[json.exception.parse_error.101]"},
      {"[\"x" + characters, "[json.exception.parse_error.101]"},
      {"[\"xx" + characters, "[json.exception.parse_error.101]"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_json_message(c.text);
    ASSERT_FALSE(parsed.ok());
    const std::string& error = parsed.error();
    // The failure output shows just the first 200 bytes, so that a text which was wrongly left
    // long does not flood the log.
    EXPECT_TRUE(error.starts_with(c.starts)) << error.substr(0, 200);
    // At most 300 bytes of the reader's text plus the three dots.
    EXPECT_LE(error.size(), 303u);
    EXPECT_TRUE(error.ends_with("...")) << error.substr(0, 200);
    // A cut inside a character would leave an incomplete byte sequence at the end, which is not
    // valid UTF-8.
    EXPECT_TRUE(notes_file::is_valid_utf8(error)) << error;
  }
  auto short_error = parse_json_message("{\"id\":1,");
  ASSERT_FALSE(short_error.ok());
  EXPECT_FALSE(short_error.error().ends_with("...")) << "a short text is left as the reader wrote it";
}

// Tool answers written straight into the response: the response is the compact printing of the
// response object, its text is the pretty printing (keys sorted) of the records the store gives
// for the same request, whatever the id, the tool and the characters of the notes.
TEST(McpResponseText, ToolAnswersAreThePrintedRecordsTheStoreGives) {
  testing::TempNotesDir dir;
  // Covers what JSON printing treats differently: quotes, backslashes, control characters with and
  // without a short escape, characters of two, three and four bytes, and the slash and DEL, which
  // need no escape.
  const std::string pieces[] = {"meeting ", "\"q\" ", "\\ ", "\n", "\t", "\x01\x1f", "é ", "☕", "😀", "/", "\x7f"};
  std::vector<notes_file::Note> notes;
  for (int i = 0; i < 130; ++i) {
    std::string markdown;
    // Takes 3 to 11 of the 11 pieces. Steps of 3 modulo 11 do not repeat a piece within a note.
    // For i = 1 the indexes are 7, 10, 2 and 5: the cup, DEL, the backslash and the control pair.
    for (int k = 0; k < 3 + i % 9; ++k) markdown += pieces[(i * 7 + k * 3) % std::size(pieces)];
    // The second argument runs from 1000 to 1100 and repeats after 101 notes, so n0 and n101 both
    // get 1000 and the records include ties. Every fifth note has no title, and the other titles
    // contain a quote.
    notes_file::Note note = notes_file::testing::make_note("n" + std::to_string(i), 1000 + (i * 37) % 101, markdown,
                                                           i % 5 ? std::optional<std::string>("T\"" + std::to_string(i)) : std::nullopt);
    // Different divisors mix the optional members: n0 gets all four of these but has no title,
    // while n1 has a title and none of them.
    if (i % 7 == 0) note.pinned_at = i;
    if (i % 3 == 0) note.folder = "Work";
    if (i % 4 == 0) note.tags = {"t1", "\"t\\2\""};
    if (i % 2 == 0) note.versions = {{"v" + std::to_string(i), markdown, "<p>" + markdown + "</p>", note.title, 9, "Created", "created"}};
    notes.push_back(std::move(note));
  }
  // Must come before the table of calls, whose expected records are read from the store while the
  // table is being built.
  ASSERT_TRUE(notes_file::save_notes_file(notes).ok());

  auto page_of = [](std::optional<std::string> folder, std::optional<std::string> tag, std::optional<std::uint64_t> limit,
                    std::optional<std::string> cursor) {
    return notes_file::notes_page_to_value(*notes_file::list_notes_page(folder, tag, limit, cursor));
  };
  auto hits_of = [](std::string query, std::optional<std::uint64_t> limit) {
    return notes_file::search_hits_to_value(*notes_file::search_notes_ranked(query, limit));
  };
  // Each row states one request twice, as the JSON arguments of the tool and as the direct store
  // call. The rows include a cursor of 500, past the 130 notes, and a query for "zzz", which no
  // note contains.
  const struct {
    const char* tool;
    SortedJson arguments;
    SortedJson records;
  } calls[] = {
      {"list_notes", SortedJson::object(), page_of({}, {}, {}, {})},
      {"list_notes", {{"limit", 5}, {"cursor", "3"}}, page_of({}, {}, 5, "3")},
      {"list_notes", {{"folder", "Work"}, {"cursor", "40"}}, page_of("Work", {}, {}, "40")},
      {"list_notes", {{"tag", "\"t\\2\""}, {"limit", 2}}, page_of({}, "\"t\\2\"", 2, {})},
      {"list_notes", {{"cursor", "500"}}, page_of({}, {}, {}, "500")},
      {"search_notes", {{"query", "meeting"}}, hits_of("meeting", {})},
      {"search_notes", {{"query", "É"}, {"limit", 50}}, hits_of("É", 50)},
      {"search_notes", {{"query", "zzz"}}, hits_of("zzz", {})},
      {"read_note", {{"id", "n5"}}, notes_file::note_to_value(*notes_file::find_note_by_id("n5"))},
  };
  // The id is printed into the response beside the tool's text, so it is tried as a number, a
  // string that needs escapes, a nested object and null. With nine calls this makes 36 responses.
  const SortedJson ids[] = {7, "s\"\\ é", SortedJson{{"b", {1, nullptr}}}, nullptr};
  for (const auto& call : calls) {
    for (const SortedJson& id : ids) {
      SortedJson message{{"id", id}, {"method", "tools/call"}, {"params", testing::tool_params(call.tool, call.arguments)}};
      std::string response = respond(compact_json(message));
      // The records are printed as JSON and then placed as a string inside JSON, so their
      // characters are escaped twice. A quote in a note becomes \" in the pretty text and \\\" in
      // the response.
      SortedJson expected{{"id", id},
                          {"jsonrpc", "2.0"},
                          {"result",
                           {{"content", SortedJson::array({{{"text", pretty_json(call.records)}, {"type", "text"}}})},
                            {"isError", false}}}};
      EXPECT_EQ(response, compact_json(expected)) << call.tool << " " << call.arguments;
    }
  }
  // A failure is the same error as ever.
  EXPECT_EQ(respond(R"({"id":1,"method":"tools/call","params":{"name":"read_note","arguments":{"id":"none"}}})"),
            R"({"error":{"code":-32000,"message":"Note not found: none"},"id":1,"jsonrpc":"2.0"})");
}

}  // namespace
}  // namespace quillo::mcp_host
