// The strict reader of notes.json and command arguments, and the exact written forms.
#include <gtest/gtest.h>

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "notes_file/note_json.h"
#include "reference_reader.h"

namespace quillo::notes_file {
namespace {

// A note object with the required keys and then `rest` (which starts with a comma when given).
std::string note_with(const std::string& rest) { return R"([{"id":"n","createdAt":1,"updatedAt":2)" + rest + "}]"; }
// Places `rest` just before the closing brace of the one version, with the note's keys already
// complete around it. The version's `"kind":"k"` ends at column 112, so the comma opening `rest`
// lands on column 113 and its first key on column 114. Error columns in the tables depend on these
// exact prefixes, so a change to either helper's text shifts them.
std::string version_with(const std::string& rest) {
  return note_with(R"(,"versions":[{"id":"v","markdown":"m","createdAt":3,"label":"L","kind":"k")" + rest + "}]");
}

// A read either succeeds (no error expected) or fails with exactly the expected text.
template <class T>
void expect_read(const Result<T>& read, const std::string& error) {
  // An empty string stands for success, so a failing case needs its error spelled out in full,
  // position included. The message after `<<` is evaluated only when the check fails, so `error()`
  // is not asked of a successful read.
  if (error.empty()) {
    EXPECT_TRUE(read.ok()) << read.error();
  } else {
    // The assertion leaves only this helper, not the test that called it, but it does keep
    // `error()` from being called on a read that succeeded.
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error(), error);
  }
}

// One row of a table: the text to read and the outcome it must have. `text` is a std::string
// because many rows are built by `note_with` or `version_with`, or hold raw bytes.
struct ReaderCase {
  // Becomes the last part of the test's name, so it has to be unique within its table and use only
  // letters, digits and underscores.
  const char* name;
  std::string text;
  std::string error;  // the whole error text; empty when the text reads
};

// Carries no state of its own. It lets the four tables below share one test body, each table being
// instantiated under its own prefix.
class ReaderTable : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(ReaderTable, ReadsOrFailsWhole) { expect_read(parse_notes_json(GetParam().text), GetParam().error); }

// An unknown value with more keys than notes have: duplicates are still found among all of them.
std::string many_keys(int count, const char* last) {
  // The object under `x` holds `first`, then k0 to k(count-1), then `last`. With a count of 100
  // and "last" that is 102 different keys. Passing "first" or "k99" instead repeats the earliest
  // key or the one written just before.
  std::string members;
  for (int i = 0; i < count; ++i) members += ",\"k" + std::to_string(i) + "\":0";
  return note_with(R"(,"x":{"first":0)" + members + ",\"" + last + "\":0}");
}

// The two repeats sit at opposite distances: `first` comes back after a hundred other keys, `k99`
// immediately. A check that remembered only the first few keys or only the latest ones would miss
// one of them.
TEST(ReaderManyKeys, FindsADuplicateAmongManyKeys) {
  expect_read(parse_notes_json(many_keys(100, "last")), "");
  auto repeated_early = parse_notes_json(many_keys(100, "first"));
  ASSERT_FALSE(repeated_early.ok());
  // Only the start of the error is compared, because the column depends on the total length of the
  // generated keys.
  EXPECT_TRUE(repeated_early.error().starts_with("duplicate field `first` at line 1")) << repeated_early.error();
  auto repeated_late = parse_notes_json(many_keys(100, "k99"));
  ASSERT_FALSE(repeated_late.ok());
  EXPECT_TRUE(repeated_late.error().starts_with("duplicate field `k99` at line 1")) << repeated_late.error();
}

// Null counts as absent only for the optional members. `markdown`, `versions` and `tags` may be
// left out but may not be null. The column is that of the value's first character: the text from
// `note_with` fills columns 1 to 38, the comma is 39, `"markdown"` takes 40 to 49, the colon 50,
// so the null is reported at 51.
const ReaderCase kNullRulesCases[] = {
    ReaderCase{"optional_nulls_are_absent",
               note_with(R"(,"parentId":null,"html":null,"title":null,"pinnedAt":null,)"
                         R"("activeVersionId":null,"folder":null)"),
               ""},
    ReaderCase{"version_optional_nulls", version_with(R"(,"html":null,"title":null)"), ""},
    ReaderCase{"markdown_null", note_with(R"(,"markdown":null)"),
               "invalid type: null, expected a string at line 1 column 51"},
    ReaderCase{"versions_null", note_with(R"(,"versions":null)"),
               "invalid type: null, expected a sequence at line 1 column 51"},
    ReaderCase{"tags_null", note_with(R"(,"tags":null)"),
               "invalid type: null, expected a sequence at line 1 column 47"},
    ReaderCase{"tag_element_null", note_with(R"(,"tags":["a",null])"),
               "invalid type: null, expected a string at line 1 column 52"},
    ReaderCase{"required_id_null", R"([{"id":null,"createdAt":1,"updatedAt":2}])",
               "invalid type: null, expected a string at line 1 column 8"},
    ReaderCase{"required_time_null", R"([{"id":"n","createdAt":null,"updatedAt":2}])",
               "invalid type: null, expected u64 at line 1 column 24"},
    ReaderCase{"version_markdown_null",
               note_with(R"(,"versions":[{"id":"v","markdown":null,"createdAt":3,"label":"L","kind":"k"}])"),
               "invalid type: null, expected a string at line 1 column 73"},
    ReaderCase{"wrong_type_for_optional_text", note_with(R"(,"title":7)"),
               "invalid type: integer `7`, expected a string at line 1 column 48"}};

// The lambda turns each row's name into the test name, giving
// NullRules/ReaderTable.ReadsOrFailsWhole/markdown_null, so a failure points to its row. ValuesIn
// copies the rows.
INSTANTIATE_TEST_SUITE_P(NullRules, ReaderTable, ::testing::ValuesIn(kNullRulesCases),
                     [](const auto& info) { return std::string(info.param.name); });

// A missing field is reported at the closing brace of its object, since only there is it certain
// that the key will not come: in `[{"id":"n"}]` that is column 11. When several are missing, the
// rows expect `id` before `createdAt`. A duplicate is reported at the opening quote of the second
// key, before its value is read. The last row shows that columns count characters: `é` takes two
// bytes but one column, which puts the x at 29 rather than 30.
const ReaderCase kMissingAndDuplicateKeysCases[] = {
    ReaderCase{"note_without_id_names_id_first", R"([{"markdown":"x"}])",
               "missing field `id` at line 1 column 17"},
    ReaderCase{"note_without_times_names_created_first", R"([{"id":"n"}])",
               "missing field `createdAt` at line 1 column 11"},
    ReaderCase{"note_without_updated", R"([{"id":"n","createdAt":1}])",
               "missing field `updatedAt` at line 1 column 25"},
    ReaderCase{"version_without_label",
               note_with(R"(,"versions":[{"id":"v","markdown":"m","createdAt":3,"kind":"k"}])"),
               "missing field `label` at line 1 column 101"},
    ReaderCase{"version_without_markdown",
               note_with(R"(,"versions":[{"id":"v","createdAt":3,"label":"L","kind":"k"}])"),
               "missing field `markdown` at line 1 column 98"},
    ReaderCase{"keys_are_case_sensitive", R"([{"ID":"n","createdAt":1,"updatedAt":2}])",
               "missing field `id` at line 1 column 39"},
    ReaderCase{"duplicate_known_key", R"([{"id":"n","createdAt":1,"updatedAt":2,"id":"m"}])",
               "duplicate field `id` at line 1 column 40"},
    ReaderCase{"duplicate_in_version", version_with(R"(,"kind":"k")"),
               "duplicate field `kind` at line 1 column 114"},
    ReaderCase{"duplicate_unknown_key", note_with(R"(,"x":1,"x":2)"),
               "duplicate field `x` at line 1 column 46"},
    ReaderCase{"duplicate_inside_an_unknown_value", note_with(R"(,"x":{"a":1,"a":2})"),
               "duplicate field `a` at line 1 column 51"},
    ReaderCase{"second_note_damaged_fails_whole", R"([{"id":"a","createdAt":1,"updatedAt":2},{"id":"b"}])",
               "missing field `createdAt` at line 1 column 50"},
    ReaderCase{"position_counts_lines_and_characters", "[\n  {\n    \"id\": \"é\", \"createdAt\": x",
               "expected value at line 3 column 29"}};

// The prefix keeps these rows apart from the other tables, so a row name needs to be unique only
// within its own table.
INSTANTIATE_TEST_SUITE_P(MissingAndDuplicateKeys, ReaderTable, ::testing::ValuesIn(kMissingAndDuplicateKeysCases),
                     [](const auto& info) { return std::string(info.param.name); });

// Times are unsigned 64-bit integers written without a fraction or exponent, so `5.0` and `1e3`
// fail although their values are whole. The message quotes the number as it stands in the text. In
// these notes the value starts at column 24. The `01` row reports 25 instead, because the leading
// zero is a complete number and the digit after it is what breaks the grammar.
const ReaderCase kTimesCases[] = {
    ReaderCase{"zero", R"([{"id":"n","createdAt":0,"updatedAt":0}])", ""},
    ReaderCase{"largest_u64", R"([{"id":"n","createdAt":18446744073709551615,"updatedAt":0}])", ""},
    ReaderCase{"one_past_u64", R"([{"id":"n","createdAt":18446744073709551616,"updatedAt":0}])",
               "invalid value: integer `18446744073709551616` is out of range, expected u64 at line 1 column 24"},
    ReaderCase{"negative", R"([{"id":"n","createdAt":-1,"updatedAt":0}])",
               "invalid value: integer `-1`, expected u64 at line 1 column 24"},
    ReaderCase{"fraction", R"([{"id":"n","createdAt":1.5,"updatedAt":0}])",
               "invalid type: floating point `1.5`, expected u64 at line 1 column 24"},
    ReaderCase{"whole_number_with_fraction", R"([{"id":"n","createdAt":5.0,"updatedAt":0}])",
               "invalid type: floating point `5.0`, expected u64 at line 1 column 24"},
    ReaderCase{"exponent", R"([{"id":"n","createdAt":1e3,"updatedAt":0}])",
               "invalid type: floating point `1e3`, expected u64 at line 1 column 24"},
    ReaderCase{"string", R"([{"id":"n","createdAt":"5","updatedAt":0}])",
               "invalid type: string \"5\", expected u64 at line 1 column 24"},
    ReaderCase{"pinned_fraction", note_with(R"(,"pinnedAt":0.5)"),
               "invalid type: floating point `0.5`, expected u64 at line 1 column 51"},
    ReaderCase{"leading_zero_is_not_json", R"([{"id":"n","createdAt":01,"updatedAt":0}])",
               "invalid number at line 1 column 25"}};

INSTANTIATE_TEST_SUITE_P(Times, ReaderTable, ::testing::ValuesIn(kTimesCases),
                     [](const auto& info) { return std::string(info.param.name); });

// Each kind of damage has its own position rule. A cut text is reported one past its end: 31
// characters give column 32. A trailing comma is reported at the bracket after it. A lone
// surrogate is placed at its backslash and broken UTF-8 at the lead byte, both column 52. In the
// nesting row the brackets start at column 44, so the error at 171 falls on the 128th of them: 127
// nested arrays inside the unknown value still pass.
const ReaderCase kSyntaxCases[] = {
    ReaderCase{"white_space_around_the_array", " \n\t[]\r\n ", ""},
    ReaderCase{"trailing_characters", "[] x", "trailing characters at line 1 column 4"},
    ReaderCase{"two_arrays", "[][]", "trailing characters at line 1 column 3"},
    ReaderCase{"not_an_array", R"({"id":"n"})", "invalid type: map, expected a sequence at line 1 column 1"},
    ReaderCase{"element_not_an_object", R"(["n"])",
               "invalid type: string \"n\", expected struct Note at line 1 column 2"},
    ReaderCase{"trailing_comma", R"([{"id":"n","createdAt":1,"updatedAt":2},])", "trailing comma at line 1 column 41"},
    ReaderCase{"cut_short", R"([{"id":"n","createdAt":1,"updat)", "EOF while parsing a string at line 1 column 32"},
    ReaderCase{"raw_control_character", note_with(",\"markdown\":\"a\tb\""),
               "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 53"},
    ReaderCase{"lone_surrogate", note_with(R"(,"markdown":"\ud800x")"),
               "lone leading surrogate in hex escape at line 1 column 52"},
    ReaderCase{"invalid_utf8", note_with(",\"markdown\":\"\xC3\x28\""), "invalid UTF-8 at line 1 column 52"},
    ReaderCase{"deep_nesting_in_an_unknown_value", note_with(",\"x\":" + std::string(500, '[') + std::string(500, ']')),
               "recursion limit exceeded at line 1 column 171"}};

INSTANTIATE_TEST_SUITE_P(Syntax, ReaderTable, ::testing::ValuesIn(kSyntaxCases),
                     [](const auto& info) { return std::string(info.param.name); });

// Every case of the tables, and the many-keys texts, read exactly as the reader this one
// replaced reads them.
TEST(ReaderTables, AnswerAsTheReferenceReader) {
  // The many-keys texts are in no table, so they are added by hand here. A new table has to be
  // added to the list below as well to be compared with the reference.
  std::vector<std::string> texts{many_keys(100, "last"), many_keys(100, "first"), many_keys(100, "k99")};
  // The tables are arrays of different lengths and therefore of different types. Converting each
  // to a span of dynamic length gives the list one element type to loop over.
  for (std::span<const ReaderCase> table : {std::span<const ReaderCase>(kNullRulesCases),
                                            std::span<const ReaderCase>(kMissingAndDuplicateKeysCases),
                                            std::span<const ReaderCase>(kTimesCases), std::span<const ReaderCase>(kSyntaxCases)})
    for (const ReaderCase& reader_case : table) texts.push_back(reader_case.text);
  for (const std::string& text : texts) {
    auto expected = testing::reference_parse_notes_json(text);
    auto actual = parse_notes_json(text);
    // Agreement on success has to be settled first: the lines below take the notes or the error
    // from both results according to `expected` alone.
    ASSERT_EQ(actual.ok(), expected.ok()) << text;
    if (expected.ok()) EXPECT_EQ(*actual, *expected) << text;
    else EXPECT_EQ(actual.error(), expected.error()) << text;
  }
}

// Two notes cover both sides: the first fills in many members and mixes in unknown keys at note
// and version level, the second has nothing but the required keys and so shows the defaults.
TEST(Reader, FillsDefaultsAndKeepsValues) {
  auto notes = parse_notes_json(
  R"([{"id":"n","createdAt":1,"updatedAt":2,"extra":{"deep":[1,2,{"k":null}]},)"
  R"("markdown":"caf\u00e9 \ud83d\ude00 \"q\" \\ \/","tags":["a"," b "],"pinnedAt":18446744073709551615,)"
  R"("versions":[{"id":"v","markdown":"","createdAt":0,"label":"Created","kind":"created","title":"T","other":true}]},)"
  R"({"id":"m","createdAt":-0,"updatedAt":3}])");
  ASSERT_TRUE(notes.ok()) << notes.error();
  ASSERT_EQ(notes->size(), 2u);
  const Note& first = (*notes)[0];
  EXPECT_EQ(first.markdown, "café \xF0\x9F\x98\x80 \"q\" \\ /");
  // Tags keep their surrounding spaces; the reader does not trim them.
  EXPECT_EQ(first.tags, (std::vector<std::string>{"a", " b "}));
  // The largest u64 has to arrive exactly. A detour through a double would round it to 2^64, which
  // no longer fits.
  EXPECT_EQ(first.pinned_at, 18446744073709551615ull);
  ASSERT_EQ(first.versions.size(), 1u);
  EXPECT_EQ(first.versions[0].title, "T");
  EXPECT_EQ(first.versions[0].html, std::nullopt);
  const Note& second = (*notes)[1];
  // A missing `markdown` reads as empty text in a note, while in a version it is a required key.
  EXPECT_EQ(second.markdown, "");
  // The text says `-0`, which is accepted as zero even though other negative numbers are refused.
  EXPECT_EQ(second.created_at, 0u);
  EXPECT_TRUE(second.versions.empty());
  EXPECT_TRUE(second.tags.empty());
}

// A note with every member set, shared by the writer, form and value-text tests. Several of them
// compare against literal text, so changing a value here means changing those literals too.
Note full_note() {
  Note note;
  note.id = "193cd9f76005";
  note.parent_id = "p1";
  note.markdown = "# Tea\nline \"two\"\t\\ é\x01\x1f\x7f";
  note.html = "<h1>Tea</h1>";
  note.title = "Tea ☕";
  note.created_at = 1734321600000;
  // The largest u64, which a signed 64-bit or floating-point path would not preserve.
  note.updated_at = 18446744073709551615ull;
  // Zero is a real pin time and must be written, unlike an unset one.
  note.pinned_at = 0;
  // The values follow the order id, markdown, html, title, created time, label, kind. The second
  // version leaves html and title unset, so its written form must lack both keys.
  note.versions = {NoteVersion{"v2", "# Tea", "<p>x</p>", "Tea ☕", 5, "MCP update", "typed"},
               NoteVersion{"v1", "", std::nullopt, std::nullopt, 4, "Created", "created"}};
  note.active_version_id = "v2";
  note.folder = "Work";
  note.tags = {"a", "b"};
  return note;
}

TEST(Writer, EmptyListIsTwoBrackets) {
  auto text = notes_file_text({});
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(*text, "[]");
}

// Fixes the file's form byte for byte: two spaces per level, keys in declared order, no newline
// after the last bracket, and non-ASCII text left unescaped. The second note shows what is left
// out: unset optionals and empty lists have no key, but an empty `markdown` is still written.
TEST(Writer, WritesTheExactPrettyForm) {
  Note bare;
  bare.id = "b";
  bare.created_at = 1;
  bare.updated_at = 2;
  auto text = notes_file_text({full_note(), bare});
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(*text,
        "[\n"
        "  {\n"
        "    \"id\": \"193cd9f76005\",\n"
        "    \"parentId\": \"p1\",\n"
        "    \"markdown\": \"# Tea\\nline \\\"two\\\"\\t\\\\ é\\u0001\\u001f\x7f\",\n"
        "    \"html\": \"<h1>Tea</h1>\",\n"
        "    \"title\": \"Tea ☕\",\n"
        "    \"createdAt\": 1734321600000,\n"
        "    \"updatedAt\": 18446744073709551615,\n"
        "    \"pinnedAt\": 0,\n"
        "    \"versions\": [\n"
        "      {\n"
        "        \"id\": \"v2\",\n"
        "        \"markdown\": \"# Tea\",\n"
        "        \"html\": \"<p>x</p>\",\n"
        "        \"title\": \"Tea ☕\",\n"
        "        \"createdAt\": 5,\n"
        "        \"label\": \"MCP update\",\n"
        "        \"kind\": \"typed\"\n"
        "      },\n"
        "      {\n"
        "        \"id\": \"v1\",\n"
        "        \"markdown\": \"\",\n"
        "        \"createdAt\": 4,\n"
        "        \"label\": \"Created\",\n"
        "        \"kind\": \"created\"\n"
        "      }\n"
        "    ],\n"
        "    \"activeVersionId\": \"v2\",\n"
        "    \"folder\": \"Work\",\n"
        "    \"tags\": [\n"
        "      \"a\",\n"
        "      \"b\"\n"
        "    ]\n"
        "  },\n"
        "  {\n"
        "    \"id\": \"b\",\n"
        "    \"markdown\": \"\",\n"
        "    \"createdAt\": 1,\n"
        "    \"updatedAt\": 2\n"
        "  }\n"
        "]");
}

// The whole notes are compared, so the round trip also proves that a pin time of zero stays
// distinct from an unset one and that keys omitted from the second version come back unset.
TEST(Writer, ReadingBackGivesTheSameNotes) {
  std::vector<Note> notes{full_note()};
  auto text = notes_file_text(notes);
  ASSERT_TRUE(text.ok());
  auto read = parse_notes_json(*text);
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(*read, notes);
}

// Reading and then writing is not neutral: the unknown `color` is lost, and null or empty members
// vanish from the text. The required keys and `markdown` are what remains.
TEST(Writer, DropsUnknownKeysNullsAndEmptyLists) {
  auto read = parse_notes_json(
  R"([{"id":"n","parentId":null,"createdAt":1,"updatedAt":2,"versions":[],"tags":[],"color":"red"}])");
  ASSERT_TRUE(read.ok()) << read.error();
  auto text = notes_file_text(*read);
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(*text, "[\n  {\n    \"id\": \"n\",\n    \"markdown\": \"\",\n    \"createdAt\": 1,\n    \"updatedAt\": 2\n  }\n]");
}

TEST(Writer, RefusesTextThatCouldNotBeReadBack) {
  Note broken = full_note();
  // E2 opens a three-byte character and only one continuation byte follows. It sits in the second
  // version's title, so the check has to reach nested text, and one bad field makes the whole
  // write fail.
  broken.versions[1].title = "cut \xE2\x82";
  auto text = notes_file_text({broken});
  ASSERT_FALSE(text.ok());
  EXPECT_EQ(text.error(), "a note holds text that is not valid UTF-8");
}

// The record form has the same members and order as the file, without the white space. The
// markdown is shortened here because escaping is covered by the writer tests.
TEST(JsonForms, RecordFormKeepsDeclaredOrderCompactly) {
  Note note = full_note();
  note.markdown = "m";
  EXPECT_EQ(OrderedJson(note).dump(),
        R"({"id":"193cd9f76005","parentId":"p1","markdown":"m","html":"<h1>Tea</h1>","title":"Tea ☕",)"
        R"("createdAt":1734321600000,"updatedAt":18446744073709551615,"pinnedAt":0,"versions":[)"
        R"({"id":"v2","markdown":"# Tea","html":"<p>x</p>","title":"Tea ☕","createdAt":5,"label":"MCP update","kind":"typed"},)"
        R"({"id":"v1","markdown":"","createdAt":4,"label":"Created","kind":"created"}],)"
        R"("activeVersionId":"v2","folder":"Work","tags":["a","b"]})");
}

// The same data as the record form, but with keys in alphabetical order at each level: `versions`
// moves to the end, after `updatedAt`, and inside a version `createdAt` comes first.
TEST(JsonForms, ValueFormSortsKeysEverywhere) {
  Note note = full_note();
  note.markdown = "m";
  EXPECT_EQ(note_to_value(note).dump(),
        R"({"activeVersionId":"v2","createdAt":1734321600000,"folder":"Work","html":"<h1>Tea</h1>","id":"193cd9f76005",)"
        R"("markdown":"m","parentId":"p1","pinnedAt":0,"tags":["a","b"],"title":"Tea ☕","updatedAt":18446744073709551615,)"
        R"("versions":[{"createdAt":5,"html":"<p>x</p>","id":"v2","kind":"typed","label":"MCP update","markdown":"# Tea","title":"Tea ☕"},)"
        R"({"createdAt":4,"id":"v1","kind":"created","label":"Created","markdown":""}]})");
}

// A page without a further cursor still writes `nextCursor` as null, unlike a note's unset
// members, which have no key. An empty page likewise keeps `notes` as an empty array.
TEST(JsonForms, PagesAndHitsInBothForms) {
  Note bare;
  bare.id = "b";
  bare.created_at = 1;
  bare.updated_at = 2;
  NotesPage last{{bare}, std::nullopt, 2};
  NotesPage more{{}, "100", 2};
  EXPECT_EQ(OrderedJson(last).dump(),
        R"({"notes":[{"id":"b","markdown":"","createdAt":1,"updatedAt":2}],"nextCursor":null,"schemaVersion":2})");
  EXPECT_EQ(notes_page_to_value(more).dump(), R"({"nextCursor":"100","notes":[],"schemaVersion":2})");
  std::vector<NoteSearchHit> hits{{bare, 7, "s"}};
  EXPECT_EQ(OrderedJson(hits).dump(),
        R"([{"note":{"id":"b","markdown":"","createdAt":1,"updatedAt":2},"score":7,"snippet":"s"}])");
  EXPECT_EQ(search_hits_to_value(hits).dump(),
        R"([{"note":{"createdAt":1,"id":"b","markdown":"","updatedAt":2},"score":7,"snippet":"s"}])");
}

// A row for the two argument decoders below. `json` must itself be valid JSON, because it is
// parsed before the decoder under test sees it.
struct ArgumentCase {
  const char* name;
  const char* json;
  std::string error;
};

class NoteArguments : public ::testing::TestWithParam<ArgumentCase> {};

// The decoder receives a value that is already parsed, so its errors cannot carry a line and
// column; otherwise the wording matches that of the file reader.
TEST_P(NoteArguments, UseTheFileRulesWithoutPositions) {
  expect_read(note_from_json(OrderedJson::parse(GetParam().json)), GetParam().error);
}

// The exponent row shows the other effect of decoding a parsed value: the spelling is gone, so
// `1e1` is quoted as `10.0`, whereas the file reader quotes `1e3` as written.
INSTANTIATE_TEST_SUITE_P(
    Decoding, NoteArguments,
    ::testing::Values(ArgumentCase{"minimal", R"({"id":"a","createdAt":1,"updatedAt":1,"unknown":[1]})", ""},
                      ArgumentCase{"missing_created", R"({"id":"a","updatedAt":1})", "missing field `createdAt`"},
                      ArgumentCase{"not_an_object", R"("a")", "invalid type: string \"a\", expected struct Note"},
                      ArgumentCase{"exponent_time", R"({"id":"a","createdAt":1e1,"updatedAt":1})",
                                   "invalid type: floating point `10.0`, expected u64"},
                      ArgumentCase{"negative_time", R"({"id":"a","createdAt":-3,"updatedAt":1})",
                                   "invalid value: integer `-3`, expected u64"},
                      ArgumentCase{"versions_null", R"({"id":"a","createdAt":1,"updatedAt":1,"versions":null})",
                                   "invalid type: null, expected a sequence"},
                      ArgumentCase{"version_without_kind",
                                   R"({"id":"a","createdAt":1,"updatedAt":1,"versions":[{"id":"v","markdown":"","createdAt":1,"label":"l"}]})",
                                   "missing field `kind`"}),
    [](const auto& info) { return std::string(info.param.name); });

// Uses the same row type as the note decoder but needs its own class, since the test body attached
// to it calls a different decoder.
class UpdateArguments : public ::testing::TestWithParam<ArgumentCase> {};

TEST_P(UpdateArguments, NameTheRecordAndIgnoreTheParent) {
  expect_read(update_note_input_from_json(OrderedJson::parse(GetParam().json)), GetParam().error);
}

// For an update, null means absent for `tags` too, although a note refuses null there. Only `id`
// is required, and it may not be null. The last rows show that a wrong type is still an error in
// an optional member.
INSTANTIATE_TEST_SUITE_P(
    Decoding, UpdateArguments,
    ::testing::Values(ArgumentCase{"only_id", R"({"id":"a"})", ""},
                      ArgumentCase{"nulls_are_absent", R"({"id":"a","title":null,"content":null,"folder":null,"tags":null})", ""},
                      ArgumentCase{"missing_id", R"({"title":"t"})", "missing field `id`"},
                      ArgumentCase{"id_null", R"({"id":null})", "invalid type: null, expected a string"},
                      ArgumentCase{"not_an_object", R"("a")", "invalid type: string \"a\", expected struct UpdateNoteInput"},
                      ArgumentCase{"array", R"([])", "invalid type: sequence, expected struct UpdateNoteInput"},
                      ArgumentCase{"tags_not_array", R"({"id":"a","tags":"x"})", "invalid type: string \"x\", expected a sequence"},
                      ArgumentCase{"tag_not_string", R"({"id":"a","tags":[1]})", "invalid type: integer `1`, expected a string"}),
    [](const auto& info) { return std::string(info.param.name); });

// The parameterized tests are registered as Decoding/UpdateArguments, so this plain test can use
// the bare suite name without a clash.
TEST(UpdateArguments, ReadsTheFiveMembersAndKeepsTheParent) {
  auto input = update_note_input_from_json(
      OrderedJson::parse(R"({"id":"a","title":"T","content":"C","folder":"F","tags":["x"],"parentId":"p"})"));
  ASSERT_TRUE(input.ok()) << input.error();
  EXPECT_EQ(input->id, "a");
  EXPECT_EQ(input->title, "T");
  EXPECT_EQ(input->content, "C");
  EXPECT_EQ(input->folder, "F");
  EXPECT_EQ(input->tags, (std::vector<std::string>{"x"}));
  // A `parentId` was given, yet the input still says to keep the parent: this decoder neither
  // applies the key nor rejects it.
  EXPECT_TRUE(std::holds_alternative<KeepParent>(input->parent));
  auto without = update_note_input_from_json(OrderedJson::parse(R"({"id":"a","title":null})"));
  ASSERT_TRUE(without.ok());
  // Null and a missing key end up the same: `title` was null and `tags` was not given, and both
  // are unset.
  EXPECT_EQ(without->title, std::nullopt);
  EXPECT_EQ(without->tags, std::nullopt);
}

// The value form's text written straight from the records is the value form pretty-printed, and
// nested it is that text as the content of a JSON string, for every kind of character.
TEST(ValueText, IsThePrettyPrintedValueFormPlainOrNested) {
  // The three notes differ in which keys are present, which tests the separators: sorted, the full
  // note runs from `activeVersionId` to `versions`, while the bare one starts at `createdAt` and
  // ends at `updatedAt`.
  Note every_character = full_note();
  std::string all;
  // Appending one character at a time gets the zero byte in as well; a string literal converted to
  // std::string would stop at it.
  for (int c = 0; c < 0x80; ++c) all += static_cast<char>(c);
  every_character.markdown = all + "é☕😀\u00e9";
  every_character.tags = {"\"", "\\", "\n", ""};
  Note bare;
  bare.id = "b";
  Note pinned_without_versions = full_note();
  pinned_without_versions.versions.clear();
  pinned_without_versions.tags.clear();

  // Indents by two, leaves non-ASCII characters raw, and throws on invalid UTF-8 instead of
  // replacing it.
  auto pretty = [](const SortedJson& value) { return value.dump(2, ' ', false, SortedJson::error_handler_t::strict); };
  // Lets the JSON library quote the finished text, then strips the outer quotes. A line break in
  // the pretty text becomes `\n`, and a quote that was already escaped, `\"`, becomes `\\\"`.
  auto nested = [](const std::string& text) {
    std::string quoted = SortedJson(text).dump();
    return quoted.substr(1, quoted.size() - 2);
  };
  // Runs `append` once for each nesting. The `before:` prefix proves that the text is added to
  // what the string already holds, and that the prefix itself is not escaped.
  auto expect_texts = [&](const std::string& expected, auto&& append) {
    std::string plain = "before:", in_string = "before:";
    ASSERT_TRUE(append(plain, TextNesting::kPlain));
    ASSERT_TRUE(append(in_string, TextNesting::kInJsonString));
    EXPECT_EQ(plain, "before:" + expected);
    EXPECT_EQ(in_string, "before:" + nested(expected));
  };

  const std::vector<Note> notes{every_character, bare, pinned_without_versions};
  for (const Note& note : notes)
    expect_texts(pretty(note_to_value(note)),
                 [&](std::string& out, TextNesting nesting) { return append_value_text(out, note, nesting); });

  // The views below take raw pointers into this vector along with the shared pointer to it. The
  // vector is const, so its elements cannot move while they are in use.
  auto list = std::make_shared<const std::vector<Note>>(notes);
  for (std::optional<std::string> cursor : {std::optional<std::string>(), std::optional<std::string>("7")}) {
    // The view picks the first and third notes, so writing the whole list instead of the selection
    // would show up against `page`, which holds copies of the same two.
    NotesPageView view{list, {&(*list)[0], &(*list)[2]}, cursor};
    NotesPage page{{(*list)[0], (*list)[2]}, cursor};
    expect_texts(pretty(notes_page_to_value(page)),
                 [&](std::string& out, TextNesting nesting) { return append_value_text(out, view, nesting); });
  }
  // An empty selection over a list that is not empty must give the same text as a page with no
  // notes.
  expect_texts(pretty(notes_page_to_value(NotesPage{})), [&](std::string& out, TextNesting nesting) {
    return append_value_text(out, NotesPageView{list, {}, std::nullopt}, nesting);
  });

  // The hits run against the order of the list, so their own order has to be kept. The first
  // snippet needs escaping for its quotes and tab; the second has a score of zero and no text.
  SearchHitsView hits{list, {{&(*list)[1], 7, "...a \"snippet\"\t..."}, {&(*list)[0], 0, ""}}};
  std::vector<NoteSearchHit> hit_records{{(*list)[1], 7, "...a \"snippet\"\t..."}, {(*list)[0], 0, ""}};
  expect_texts(pretty(search_hits_to_value(hit_records)),
               [&](std::string& out, TextNesting nesting) { return append_value_text(out, hits, nesting); });
  // With no hits the text is just the two brackets, with no line break between them, in both
  // nestings.
  expect_texts("[]", [&](std::string& out, TextNesting nesting) {
    return append_value_text(out, SearchHitsView{list, {}}, nesting);
  });

  Note broken = full_note();
  broken.title = "cut \xE2\x82";
  std::string ignored;
  // Invalid UTF-8 is reported through the return value. What the string holds after a failure is
  // not checked, so callers should not rely on it.
  EXPECT_FALSE(append_value_text(ignored, broken, TextNesting::kPlain));
}

}  // namespace
}  // namespace quillo::notes_file
