// The store operations on a real notes.json in a folder of their own.
#include "notes_file/store.h"

#include <gtest/gtest.h>

#include "notes_file/notes_file.h"
#include "notes_file/text.h"
#include "notes_test_support.h"

namespace quillo::notes_file {
namespace {

using testing::make_note;
using testing::TempNotesDir;

// Keeps the order of the list, so comparing its result with a literal list checks ranking as well
// as membership.
std::vector<std::string> ids_of(const std::vector<Note>& notes) {
  std::vector<std::string> ids;
  for (const Note& note : notes) ids.push_back(note.id);
  return ids;
}

// Reads the file back through the loader, so a test sees what was stored and not just what a store
// call returned. A failed load is recorded with EXPECT because ASSERT can't be used in a function
// that returns a value; the caller then goes on with an empty list.
std::vector<Note> load_all() {
  auto loaded = load_notes_file();
  EXPECT_TRUE(loaded.ok()) << loaded.error();
  // The first dereference opens the result, the second reaches the list it refers to, which is
  // copied out.
  return loaded.ok() ? **loaded : std::vector<Note>{};
}

// ---- listing

struct PageCase {
  // Becomes the last part of the test's name, so it must be unique in the table and hold only
  // letters, digits and underscores.
  const char* name;
  std::optional<std::uint64_t> limit;
  std::optional<std::string> cursor;
  // Index of the note expected at the front of the page; not looked at when count is 0.
  std::size_t first;
  std::size_t count;
  // The cursor the page should hand back; nullopt marks the last page.
  std::optional<std::string> next;
};

class Paging : public ::testing::TestWithParam<PageCase> {};

TEST_P(Paging, FollowsLimitAndCursor) {
  TempNotesDir dir;
  std::vector<Note> notes;
  // Times fall from 1000 to 751, so latest-first order equals index order and a cursor of "100"
  // must start at note n100.
  for (int i = 0; i < 250; ++i) notes.push_back(make_note("n" + std::to_string(i), 1000 - i));
  ASSERT_TRUE(save_notes_file(notes).ok());

  const PageCase& c = GetParam();
  auto page = list_notes_page(std::nullopt, std::nullopt, c.limit, c.cursor);
  ASSERT_TRUE(page.ok()) << page.error();
  ASSERT_EQ(page->notes.size(), c.count);
  // An empty page has no front element, and calling front() on it would be undefined behaviour.
  if (c.count > 0) {
    EXPECT_EQ(page->notes.front().id, "n" + std::to_string(c.first));
  }
  EXPECT_EQ(page->next_cursor, c.next);
  EXPECT_EQ(page->schema_version, 2u);
}

// With 250 notes, cursor 200 leaves 50 and no next cursor, and 240 with limit 10 ends exactly at
// 250, so it has none either. "+5" reads as 5 and gives 5 + 100 = 105. Text that isn't a number,
// or is 2^64 and so too large by one, restarts at 0. The largest 64-bit value does parse: adding
// the limit of 100 would wrap round to 99, yet the page must be empty, as for any start past the
// end.
INSTANTIATE_TEST_SUITE_P(
    Table, Paging,
    ::testing::Values(PageCase{"first_page", {}, {}, 0, 100, "100"},
                      PageCase{"second_page", {}, "100", 100, 100, "200"},
                      PageCase{"last_page", {}, "200", 200, 50, {}},
                      PageCase{"limit_capped_at_100", 500, {}, 0, 100, "100"},
                      PageCase{"small_limit", 10, "240", 240, 10, {}},
                      PageCase{"limit_cut_at_the_end", 10, "245", 245, 5, {}},
                      // A zero limit counts as none, so following the cursor always ends.
                      PageCase{"zero_limit_is_no_limit", 0, {}, 0, 100, "100"},
                      PageCase{"zero_limit_with_cursor", 0, "3", 3, 100, "103"},
                      PageCase{"plus_sign", {}, "+5", 5, 100, "105"},
                      PageCase{"letters", {}, "abc", 0, 100, "100"},
                      PageCase{"negative", {}, "-5", 0, 100, "100"},
                      PageCase{"leading_space", {}, " 5", 0, 100, "100"},
                      PageCase{"trailing_space", {}, "5 ", 0, 100, "100"},
                      PageCase{"empty", {}, "", 0, 100, "100"},
                      PageCase{"only_plus", {}, "+", 0, 100, "100"},
                      PageCase{"too_large", {}, "18446744073709551616", 0, 100, "100"},
                      PageCase{"past_the_end", {}, "999", 0, 0, {}},
                      PageCase{"largest_u64", 100, "18446744073709551615", 0, 0, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(List, EmptyStoreGivesAnEmptyLastPage) {
  TempNotesDir dir;
  auto page = list_notes_page({}, {}, {}, {});
  ASSERT_TRUE(page.ok()) << page.error();
  EXPECT_TRUE(page->notes.empty());
  EXPECT_EQ(page->next_cursor, std::nullopt);
  // Listing is a pure read: it must not leave a new file behind.
  EXPECT_FALSE(std::filesystem::exists(dir.file()));
}

TEST(List, PinnedFirstThenLatestWithEqualNotesInFileOrder) {
  TempNotesDir dir;
  Note pinned_old = make_note("pinned-old", 10);
  // The pin times run against the update times: pinned-old was pinned later but updated earlier.
  // It is still expected second, so a pin time matters by being present, not by its value.
  pinned_old.pinned_at = 999;
  Note pinned_new = make_note("pinned-new", 20);
  pinned_new.pinned_at = 1;
  // The three notes with time 30 are split by a pinned one in the file. They must come out as
  // tie-1, tie-2, tie-3, which needs a sort that keeps the order of equals.
  ASSERT_TRUE(save_notes_file({make_note("late", 50), pinned_old, make_note("tie-1", 30), pinned_new,
                               make_note("tie-2", 30), make_note("tie-3", 30)})
                  .ok());
  auto page = list_notes_page({}, {}, {}, {});
  ASSERT_TRUE(page.ok());
  EXPECT_EQ(ids_of(page->notes),
            (std::vector<std::string>{"pinned-new", "pinned-old", "late", "tie-1", "tie-2", "tie-3"}));
}

// The notes differ just in letter case or a leading space, so any trimming or case folding in the
// match would let an extra id through.
TEST(List, FolderAndTagMatchExactlyAndBlankFiltersNothing) {
  TempNotesDir dir;
  Note work = make_note("work", 5);
  work.folder = "Work";
  work.tags = {"x", "Tea"};
  Note lower = make_note("lower", 4);
  lower.folder = "work";
  lower.tags = {"tea"};
  Note padded = make_note("padded", 3);
  padded.folder = " Work";
  padded.tags = {" Tea"};
  ASSERT_TRUE(save_notes_file({work, lower, padded, make_note("none", 2)}).ok());

  // Returns a value, so it has to use EXPECT; ASSERT would not compile here.
  auto ids = [](std::optional<std::string> folder, std::optional<std::string> tag) {
    auto page = list_notes_page(folder, tag, {}, {});
    EXPECT_TRUE(page.ok());
    return ids_of(page->notes);
  };
  using Ids = std::vector<std::string>;
  EXPECT_EQ(ids("Work", {}), Ids{"work"});
  EXPECT_EQ(ids({}, "Tea"), Ids{"work"});
  EXPECT_EQ(ids("Work", "x"), Ids{"work"});
  // Both filters must hold for the same note: "lower" has the folder but the tag "tea", and "work"
  // has the tag but the folder "Work".
  EXPECT_EQ(ids("work", "Tea"), Ids{});
  // White space alone counts as no filter, and the four notes come back by falling time, 5 to 2.
  EXPECT_EQ(ids("   ", "  "), (Ids{"work", "lower", "padded", "none"}));
  // Trimming decides only whether a filter is blank; the comparison itself keeps the leading space
  // and so finds "padded".
  EXPECT_EQ(ids(" Work", {}), Ids{"padded"});
}

TEST(List, DamagedFileFailsWithTheReaderText) {
  TempNotesDir dir;
  dir.write(R"([{"id":"a","createdAt":1}])");
  auto page = list_notes_page({}, {}, {}, {});
  ASSERT_FALSE(page.ok());
  // Column 25 is the closing brace of the object, the point where the reader knows that the field
  // won't come. The reader's text must pass through the listing unchanged.
  EXPECT_EQ(page.error(), "missing field `updatedAt` at line 1 column 25");
}

// White space alone is an empty list, not damaged JSON, so the result is ok.
TEST(List, BlankFileReadsAsNoNotes) {
  TempNotesDir dir;
  dir.write(" \n\t\r\n\xE3\x80\x80 ");  // U+3000 counts as white space too
  auto page = list_notes_page({}, {}, {}, {});
  ASSERT_TRUE(page.ok()) << page.error();
  EXPECT_TRUE(page->notes.empty());
}

// ---- searching

struct SnippetCase {
  const char* name;
  // An empty string here stands for a note without a title.
  std::string title;
  std::string markdown;
  // Goes straight to the per-note step, which expects lowered text, so the table's queries are
  // written in lower case.
  std::string query;
  // The values fit one point per match in the title, a line feed and the body taken together, plus
  // five if the title has a match. "Meeting" in both gives 2 + 5 = 7, and in the title alone 1 + 5
  // = 6.
  std::uint32_t score;
  std::string snippet;
};

class Snippets : public ::testing::TestWithParam<SnippetCase> {};

// The fill constructor of std::string repeats a single byte; this repeats a whole multibyte
// character.
std::string repeat(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

TEST_P(Snippets, ScoreAndCutOnCharacters) {
  const SnippetCase& c = GetParam();
  Note note = make_note("n", 1, c.markdown, c.title.empty() ? std::nullopt : std::optional(c.title));
  auto hit = next_search_hit(note, c.query);
  ASSERT_TRUE(hit.has_value());
  EXPECT_EQ(hit->score, c.score);
  EXPECT_EQ(hit->snippet, c.snippet);
  // The hit carries the full note in its original spelling, not the lowered text used for
  // matching.
  EXPECT_EQ(hit->note, note);
}

// 100 + 6 + 394 = 500 bytes, with the match at byte 100.
const std::string k500 = std::string(100, 'x') + "needle" + std::string(394, 'y');

// The window runs from 70 bytes before the match to 110 after it. A match at 100 gives 30 up to
// 100 + 6 + 110 = 216, hence substr(30, 186); a match at 70 starts at 0 and gets no leading
// marker. With 40 euro signs the match is at 120, so the start 50 moves on to 51, leaving 23
// signs, and the 110 bytes after "x" hold 36 whole ones. For "İ" the lowered offset is 42 * 3 + 1
// = 127, so the start is 57; in the original two-byte characters that moves to 58, leaving 13.
INSTANTIATE_TEST_SUITE_P(
    Table, Snippets,
    ::testing::Values(
        SnippetCase{"title_and_body", "Meeting", "meeting at ten", "meeting", 7, "meeting at ten"},
        SnippetCase{"match_at_100_of_500", "", k500, "needle", 1, "..." + k500.substr(30, 186) + "..."},
        SnippetCase{"match_at_70_has_no_leading_marker", "", std::string(70, 'x') + "needle" + std::string(300, 'y'),
                    "needle", 1, std::string(70, 'x') + "needle" + std::string(110, 'y') + "..."},
        SnippetCase{"title_only_match_shows_the_start", "Needle", std::string(300, 'z'), "needle", 6,
                    std::string(116, 'z') + "..."},
        SnippetCase{"overlapping_query_counts_apart", "", "aaaa", "aa", 2, "aaaa"},
        SnippetCase{"line_feeds_become_spaces_and_ends_are_trimmed", "", "  \nfirst\nsecond\n  ", "second", 1,
                    "first second"},
        SnippetCase{"match_across_the_title_line_feed", "end", "start", "end\nstart", 1, "start"},
        // Three-byte characters on both sides: the start moves forward, the end back.
        SnippetCase{"multibyte_at_both_ends", "", repeat("€", 40) + "x" + repeat("€", 40), "x", 1,
                    "..." + repeat("€", 23) + "x" + repeat("€", 36) + "..."},
        // "ẞ" lower-cases to the shorter "ß"; the end falls inside a character and moves back.
        SnippetCase{"multibyte_end_after_shrinking_text", "", "target " + repeat("ẞ", 100), "target", 1,
                    "target " + repeat("ẞ", 36) + "..."},
        // "İ" lower-cases to three bytes, so the match offset in the lowered text is past the
        // original's; the window start lands inside a character and moves forward.
        SnippetCase{"lowering_that_grows_the_text", "", repeat("İ", 42) + " target", "target", 1,
                    "..." + repeat("İ", 13) + " target"},
        SnippetCase{"final_sigma_in_the_title", "ΟΔΟΣ", "", "οδο\xCF\x82", 6, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Search, LowerCasingIsFullAndContextual) {
  Note greek = make_note("g", 1, "ΟΔΟΣ ΚΑΛΟΣ");
  // The capital sigma ends a word, so it lowers to the final form; the plain sigma does not match.
  EXPECT_TRUE(next_search_hit(greek, "οδο\xCF\x82").has_value());
  EXPECT_FALSE(next_search_hit(greek, "οδο\xCF\x83").has_value());
  // Lowering is not folding: the capital sharp s becomes "ß", while the double S stays "ss", so
  // each query finds its own word.
  Note german = make_note("d", 1, "GROẞE STRASSE");
  EXPECT_TRUE(next_search_hit(german, "große").has_value());
  EXPECT_TRUE(next_search_hit(german, "strasse").has_value());
}

TEST(Search, BlankQueryReadsNothingAndQueriesAreTrimmedAndLowered) {
  TempNotesDir dir;
  // This file can't be parsed, so an ok result for a blank query proves that the file was not
  // read. The search for "foo" below fails on the same file, which shows that the damage would be
  // noticed.
  dir.write("[damaged");
  // The last entry is U+2003, an em space, so blank is judged by Unicode white space and not just
  // ASCII.
  for (const char* blank : {"", "   ", "\xE2\x80\x83"}) {
    auto hits = search_notes_ranked(blank, {});
    ASSERT_TRUE(hits.ok()) << hits.error();
    EXPECT_TRUE(hits->empty());
  }
  EXPECT_FALSE(search_notes_ranked("foo", {}).ok());
  ASSERT_TRUE(save_notes_file({make_note("a", 1, "some foo here")}).ok());
  auto hits = search_notes_ranked("  FOO \n", {});
  ASSERT_TRUE(hits.ok());
  ASSERT_EQ(hits->size(), 1u);
  EXPECT_EQ(hits->front().note.id, "a");
}

TEST(Search, RanksByScoreThenUpdatedAndCapsTheCount) {
  TempNotesDir dir;
  std::vector<Note> notes;
  // Sixty equal hits exceed both the default count and the cap, and their shared score and time
  // leave file order to decide.
  for (int i = 0; i < 60; ++i) notes.push_back(make_note("m" + std::to_string(i), 100, "tea"));
  // The oldest note of the list, so it can lead only through its score of 2.
  notes.push_back(make_note("twice", 1, "tea tea"));
  notes.push_back(make_note("later", 200, "tea"));
  notes.push_back(make_note("miss", 300, "coffee"));
  ASSERT_TRUE(save_notes_file(notes).ok());

  auto ranked = search_notes_ranked("tea", {});
  ASSERT_TRUE(ranked.ok());
  ASSERT_EQ(ranked->size(), 10u);
  EXPECT_EQ((*ranked)[0].note.id, "twice");
  EXPECT_EQ((*ranked)[0].score, 2u);
  EXPECT_EQ((*ranked)[1].note.id, "later");
  // Places 0 and 1 are taken, so m0 to m7 fill the other eight of the ten.
  for (int i = 2; i < 10; ++i) EXPECT_EQ((*ranked)[i].note.id, "m" + std::to_string(i - 2));  // file order
  // 62 notes match, so asking for 80 shows the cap at 50.
  EXPECT_EQ(search_notes_ranked("tea", 80)->size(), 50u);
  EXPECT_EQ(search_notes_ranked("tea", 3)->size(), 3u);
  // Zero really means no hits here, unlike in the listing, where a zero limit counts as none
  // given.
  EXPECT_TRUE(search_notes_ranked("tea", 0)->empty());
}

// The store's search over a loaded list (its texts lowered once per list) against the per-note
// step run on every note and ranked by the rule: the same hits, scores, order and snippets.
TEST(Search, ListSearchAnswersAsThePerNoteStepOnEveryNote) {
  TempNotesDir dir;
  const std::vector<std::pair<std::string, std::string>> texts = {
      {"Tea list", "green tea\nblack TEA\n"},
      {"ΟΔΟΣ", "ΟΔΟΣ ΚΑΛΟΣ σοφός"},
      {"GROẞE", "GROẞE STRASSE " + repeat("ẞ", 60) + " tea"},
      {"", repeat("İ", 50) + " target tea " + repeat("İ", 50)},
      {"Kelvin", "200 \u212A and k and K"},
      {"", std::string(80, 'x') + "\nneedle\n" + std::string(200, 'y')},
      {"end", "start of a note"},
      {"Café", "CAFÉ café Cafe\u0301"},
  };
  std::vector<Note> notes;
  // Eight texts give 80 notes. As 8 is a multiple of 4, the ten copies of one text share a time as
  // well as a score: text 0 sits at 0, 8, 16 and so on, each with time 100. Any slip in keeping
  // file order among equals therefore shows up.
  for (std::size_t i = 0; i < texts.size() * 10; ++i) {
    const auto& [title, markdown] = texts[i % texts.size()];
    notes.push_back(make_note("n" + std::to_string(i), 100 + i % 4, markdown,
                              title.empty() ? std::nullopt : std::optional(title)));
  }
  ASSERT_TRUE(save_notes_file(notes).ok());

  for (std::string query : {"tea", "TEA", "οδος", "οδοσ", "große", "strasse", "ß", "target", "k", "needle", "y y",
                            "end\nstart", "café", "cafe", "é", "x", "e", "a"}) {
    // The per-note step doesn't get the preparation that the ranked search gives its query, so the
    // test lowers it first. No query here has outer white space, so trimming isn't needed.
    const std::string lowered = lower_case_full(query);
    std::vector<NoteSearchHit> expected;
    for (const Note& note : notes)
      if (auto hit = next_search_hit(note, lowered)) expected.push_back(std::move(*hit));
    // The stable sort leaves hits with equal score and time in file order, which is the last part
    // of the ranking rule.
    std::stable_sort(expected.begin(), expected.end(), [](const NoteSearchHit& a, const NoteSearchHit& b) {
      if (a.score != b.score) return a.score > b.score;
      return a.note.updated_at > b.note.updated_at;
    });
    for (std::optional<std::uint64_t> limit : {std::optional<std::uint64_t>(), {1}, {7}, {kMaxSearchLimit}}) {
      SCOPED_TRACE(query + " limit " + (limit ? std::to_string(*limit) : "none"));
      // Cut a copy, because the full ranking is needed again for the next limit.
      std::vector<NoteSearchHit> kept = expected;
      // Without the minimum, resize would pad a short list with empty hits.
      kept.resize(std::min<std::size_t>(kept.size(), limit.value_or(kDefaultSearchLimit)));
      auto found = search_notes_ranked(query, limit);
      ASSERT_TRUE(found.ok()) << found.error();
      EXPECT_EQ(*found, kept);
    }
  }
}

TEST(Search, AChangedListIsSearchedAsItNowIs) {
  TempNotesDir dir;
  ASSERT_TRUE(save_notes_file({make_note("a", 1, "old words")}).ok());
  // Searching before the change matters: it gives the store the chance to keep lowered texts,
  // which the later searches must not answer from.
  ASSERT_EQ(search_notes_ranked("old", {})->size(), 1u);
  // Changes the list through the store itself; the direct write further down changes it behind the
  // store's back.
  ASSERT_TRUE(update_note_record({.id = "a", .content = "new words"}).ok());
  EXPECT_TRUE(search_notes_ranked("old", {})->empty());
  ASSERT_EQ(search_notes_ranked("new", {})->size(), 1u);
  // Another writer's file, read anew.
  dir.write(R"([{"id":"b","markdown":"other words","createdAt":1,"updatedAt":2}])");
  auto found = search_notes_ranked("words", {});
  ASSERT_TRUE(found.ok()) << found.error();
  ASSERT_EQ(found->size(), 1u);
  EXPECT_EQ(found->front().note.id, "b");
  EXPECT_TRUE(search_notes_ranked("new", {})->empty());
}

// ---- parents

struct ParentCase {
  const char* name;
  // Left out for a note being created, which has no id yet.
  std::optional<std::string> note_id;
  std::optional<std::string> parent;
  // The parent id to expect on success, after trimming; nullopt means top level.
  std::optional<std::string> stored;
  // An empty text marks a case that should succeed; otherwise stored is not compared.
  std::string error;
};

class ParentChecks : public ::testing::TestWithParam<ParentCase> {};

TEST_P(ParentChecks, RunInOrder) {
  auto child = [](std::string id, std::string parent) {
    Note note = make_note(std::move(id), 1);
    note.parent_id = std::move(parent);
    return note;
  };
  // a <- b <- c, and x <-> y loop with z below x.
  std::vector<Note> notes{make_note("a", 1), child("b", "a"), child("c", "b"),
                          child("x", "y"),   child("y", "x"), child("z", "x")};
  const ParentCase& c = GetParam();
  auto result = validate_parent_id(notes, c.note_id, c.parent);
  if (c.error.empty()) {
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(*result, c.stored);
  } else {
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), c.error);
  }
}

// Moving "a" under "c" walks c, b, a and meets the note itself, so it is a cycle. Moving it under
// "z" walks z, x, y, x and never meets "a", so the walk must notice a repeat or it would not end.
// A create under that same "z" passes: a new note can't be anyone's ancestor, so there is nothing
// to walk for. The self check works on the trimmed id, and the missing-parent error names the
// trimmed id too.
INSTANTIATE_TEST_SUITE_P(
    Table, ParentChecks,
    ::testing::Values(
        ParentCase{"none", "c", {}, {}, ""},
        ParentCase{"blank_is_top_level", "c", " \t", {}, ""},
        ParentCase{"self", "a", "a", {}, "A note cannot be its own parent."},
        ParentCase{"self_after_trimming", "a", " a ", {}, "A note cannot be its own parent."},
        ParentCase{"missing", "a", "q", {}, "Parent note not found: q"},
        ParentCase{"missing_is_named_trimmed", {}, "  q ", {}, "Parent note not found: q"},
        ParentCase{"create_stores_trimmed", {}, " b ", "b", ""},
        ParentCase{"create_does_not_walk", {}, "z", "z", ""},
        ParentCase{"move_down_is_fine", "c", "a", "a", ""},
        ParentCase{"under_own_descendant", "a", "c", {}, "Moving this note would create a parent/subnote cycle."},
        ParentCase{"under_a_looping_branch", "a", "z", {}, "The existing parent hierarchy contains a cycle."}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- create

TEST(Create, FirstCreateMakesFolderAndFileWithOneNote) {
  TempNotesDir dir;
  // A folder that doesn't exist yet, so the create has to make it before it can write the file.
  auto nested = dir.folder() / "deeper";
  ::setenv("QUILLO_NOTES_DATA_DIR", nested.c_str(), 1);
  // Title and folder are trimmed, while the body and the tags are kept as given, with their spaces
  // and even a tag that trimming would turn into a duplicate.
  auto note = create_note_record({"  Groceries ", "  milk\n", " Home ", std::vector<std::string>{" a", "a"}, {}});
  ASSERT_TRUE(note.ok()) << note.error();
  EXPECT_EQ(note->title, "Groceries");
  EXPECT_EQ(note->markdown, "  milk\n");
  EXPECT_EQ(note->folder, "Home");
  EXPECT_EQ(note->tags, (std::vector<std::string>{" a", "a"}));
  EXPECT_EQ(note->created_at, note->updated_at);
  EXPECT_EQ(note->parent_id, std::nullopt);
  ASSERT_EQ(note->versions.size(), 1u);
  const NoteVersion& first = note->versions[0];
  // The version's id is generated, so the expected value borrows it and the comparison covers the
  // other fields; the id gets its own checks next.
  EXPECT_EQ(first, (NoteVersion{first.id, "  milk\n", std::nullopt, "Groceries", note->created_at, "Created", "created"}));
  EXPECT_NE(first.id, note->id);
  EXPECT_EQ(note->active_version_id, first.id);

  auto stored = load_all();
  ASSERT_EQ(stored.size(), 1u);
  // The returned note must equal the stored one field by field, or callers would act on something
  // the file doesn't hold.
  EXPECT_EQ(stored[0], *note);
}

TEST(Create, PutsTheNoteFirstAndChecksTheParent) {
  TempNotesDir dir;
  ASSERT_TRUE(save_notes_file({make_note("old", 1)}).ok());
  // A blank title is stored as no title, in the note and in its first version, and the padded
  // parent id is trimmed before the lookup.
  auto blank_title = create_note_record({"   ", "x", {}, {}, " old "});
  ASSERT_TRUE(blank_title.ok()) << blank_title.error();
  EXPECT_EQ(blank_title->title, std::nullopt);
  EXPECT_EQ(blank_title->versions[0].title, std::nullopt);
  EXPECT_EQ(blank_title->parent_id, "old");
  EXPECT_EQ(ids_of(load_all()), (std::vector<std::string>{blank_title->id, "old"}));

  // Taken as raw text so that even a rewrite with the same notes but another layout would be
  // caught after the failed create.
  std::string before = dir.read();
  auto orphan = create_note_record({"t", "x", {}, {}, "nobody"});
  ASSERT_FALSE(orphan.ok());
  EXPECT_EQ(orphan.error(), "Parent note not found: nobody");
  EXPECT_EQ(dir.read(), before);
}

// ---- update

class Update : public ::testing::Test {
 protected:
  // The target sits in the middle of the file, has the oldest time and has its optional fields
  // filled, so a lost field, a moved position or a changed listing order is visible.
  void SetUp() override {
    Note target = make_note("t", 10, "old body", "Old");
    target.html = "<p>old body</p>";
    target.folder = "F";
    target.tags = {"k"};
    target.parent_id = "p";
    target.versions = {NoteVersion{"v0", "old body", {}, "Old", 10, "Created", "created"}};
    target.active_version_id = "v0";
    ASSERT_TRUE(save_notes_file({make_note("p", 30), target, make_note("q", 20)}).ok());
  }
  // Reads from disk on each call, so it shows the state after the latest update. An unknown id is
  // recorded as a failure and yields an empty note, which lets the test run on.
  Note stored(const std::string& id) {
    for (const Note& note : load_all())
      if (note.id == id) return note;
    ADD_FAILURE() << "no note " << id;
    return {};
  }
  // Each test gets a new fixture object, and this member is built before SetUp runs, so the folder
  // exists before the first save.
  TempNotesDir dir_;
};

TEST_F(Update, OnlyAnIdChangesOnlyTheTimeAndKeepsThePosition) {
  Note before = stored("t");
  auto updated = update_note_record({"t"});
  ASSERT_TRUE(updated.ok()) << updated.error();
  EXPECT_GE(updated->updated_at, before.updated_at);
  // Starting from the old note and changing one field makes the comparison fail if anything else
  // was touched.
  Note expected = before;
  expected.updated_at = updated->updated_at;
  EXPECT_EQ(*updated, expected);
  EXPECT_EQ(ids_of(load_all()), (std::vector<std::string>{"p", "t", "q"}));
  // File order and listing order are separate: the note stays second in the file, yet its new time
  // puts it ahead of the notes with 30 and 20.
  auto listed = list_notes_page({}, {}, {}, {});
  EXPECT_EQ(ids_of(listed->notes).front(), "t");
}

TEST_F(Update, ContentAddsAnActiveVersionFirstEvenWhenUnchanged) {
  auto same = update_note_record({"t", "New", "old body"});
  ASSERT_TRUE(same.ok()) << same.error();
  EXPECT_EQ(same->markdown, "old body");
  // Giving content drops the stored html, even when the text is the same as before.
  EXPECT_EQ(same->html, std::nullopt);
  ASSERT_EQ(same->versions.size(), 2u);
  const NoteVersion& added = same->versions[0];
  EXPECT_EQ(added, (NoteVersion{added.id, "old body", std::nullopt, "New", same->updated_at, "MCP update", "typed"}));
  EXPECT_EQ(same->versions[1].id, "v0");
  EXPECT_EQ(same->active_version_id, added.id);

  // No title is passed, so the note keeps "New", and the version made now records that current
  // title.
  auto again = update_note_record({"t", {}, "third"});
  ASSERT_TRUE(again.ok());
  ASSERT_EQ(again->versions.size(), 3u);
  EXPECT_EQ(again->versions[0].markdown, "third");
  EXPECT_EQ(again->versions[0].title, "New");
  EXPECT_EQ(stored("t"), *again);
}

TEST_F(Update, BlankTextsClearAndListsReplace) {
  // A blank text clears a field, while a missing one leaves it alone: title and folder are
  // cleared, and the empty tag list replaces the old one. Content and parent are left out, so the
  // parent stays "p".
  UpdateNoteInput input{"t", "  ", {}, "\t", std::vector<std::string>{}};
  auto cleared = update_note_record(input);
  ASSERT_TRUE(cleared.ok()) << cleared.error();
  EXPECT_EQ(cleared->title, std::nullopt);
  EXPECT_EQ(cleared->folder, std::nullopt);
  EXPECT_TRUE(cleared->tags.empty());
  EXPECT_EQ(cleared->parent_id, "p");
  // Changing title, folder or tags adds no version; that takes content.
  EXPECT_EQ(cleared->versions.size(), 1u);

  input = {"t", " Kept ", {}, " G ", std::vector<std::string>{" x ", " x "}};
  auto set = update_note_record(input);
  ASSERT_TRUE(set.ok());
  EXPECT_EQ(set->title, "Kept");
  EXPECT_EQ(set->folder, "G");
  EXPECT_EQ(set->tags, (std::vector<std::string>{" x ", " x "}));
}

TEST_F(Update, ParentChangesAndTheirChecks) {
  UpdateNoteInput top{"t"};
  top.parent = MakeTopLevel{};
  EXPECT_EQ(update_note_record(top)->parent_id, std::nullopt);
  UpdateNoteInput under{"t"};
  under.parent = SetParent{" q "};
  EXPECT_EQ(update_note_record(under)->parent_id, "q");
  // A parent of white space means top level, the same outcome as MakeTopLevel, here undoing the
  // move under "q".
  under.parent = SetParent{"  "};
  EXPECT_EQ(update_note_record(under)->parent_id, std::nullopt);

  std::string before = dir_.read();
  // Neither the note nor the parent exists, and the parent's error comes back, which fixes the
  // order of the checks. The next input names a real parent, so the missing note is reported.
  UpdateNoteInput missing_both{"ghost"};
  missing_both.parent = SetParent{"nobody"};
  EXPECT_EQ(update_note_record(missing_both).error(), "Parent note not found: nobody");
  UpdateNoteInput missing_note{"ghost"};
  missing_note.parent = SetParent{"p"};
  EXPECT_EQ(update_note_record(missing_note).error(), "Note not found: ghost");
  UpdateNoteInput self{"t"};
  self.parent = SetParent{"t"};
  EXPECT_EQ(update_note_record(self).error(), "A note cannot be its own parent.");
  // Covers the three failed updates together: none of them may write.
  EXPECT_EQ(dir_.read(), before);
}

TEST_F(Update, IdsAreTakenAsGiven) {
  // The id is not trimmed, unlike parent ids, and the error repeats it as given, hence the two
  // spaces before "t".
  EXPECT_EQ(update_note_record({" t"}).error(), "Note not found:  t");
  EXPECT_EQ(find_note_by_id("t ").error(), "Note not found: t ");
  auto found = find_note_by_id("t");
  ASSERT_TRUE(found.ok());
  EXPECT_EQ(found->title, "Old");
}

}  // namespace
}  // namespace quillo::notes_file
