// The notes window's merged save of what it changed: the merge rules on lists, then on a real
// notes.json, with a second process writing at the same time.
#include "notes_file/page_merge.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "notes_file/notes_file.h"
#include "notes_file/store.h"
#include "notes_test_support.h"

namespace quillo::notes_file {
namespace {

using testing::make_note;
using testing::TempNotesDir;

// Checks the merged save first on lists in memory and then through the real file, where a helper
// process may write at the same time. A save carries the changed notes, the base (the updated time
// the page last knew for each id) and the deleted ids. Small builders make the notes, and versions
// copy the note's text at that moment. Results are compared as one line of text per note, so a
// failure shows the whole list.
Note with_versions(Note note, std::vector<std::pair<std::string, std::uint64_t>> versions) {
  for (auto& [id, created_at] : versions)
    note.versions.push_back({id, note.markdown, std::nullopt, std::nullopt, created_at, "Edited", "edit"});
  return note;
}

Note filed(Note note, std::string folder, std::vector<std::string> tags) {
  note.folder = std::move(folder);
  note.tags = std::move(tags);
  return note;
}

// The v before each version is a prefix of its own, so version v3 prints as vv3. A full line reads
// a:mine@6 vv3 vv2 vv1 folder=work #x. Version times are not printed; only their order shows.
std::vector<std::string> summary(const std::vector<Note>& notes) {
  std::vector<std::string> lines;
  for (const Note& note : notes) {
    std::string line = note.id + ":" + note.markdown + "@" + std::to_string(note.updated_at);
    for (const NoteVersion& version : note.versions) line += " v" + version.id;
    if (note.folder) line += " folder=" + *note.folder;
    for (const std::string& tag : note.tags) line += " #" + tag;
    lines.push_back(line);
  }
  return lines;
}

// A failed load is recorded as a test failure and gives an empty list, so the caller can go on to
// its own comparison.
std::vector<Note> stored_notes() {
  auto stored = load_notes_file();
  EXPECT_TRUE(stored.ok()) << stored.error();
  return stored.ok() ? **stored : std::vector<Note>{};
}

struct MergeCase {
  const char* name;
  std::vector<Note> store;
  // The three parts are the changed notes, the base entries and the deleted ids, in that order.
  // Most cases below are told apart by which of them is empty.
  PageSave save;
  std::vector<std::string> expected;
};

class MergeRules : public ::testing::TestWithParam<MergeCase> {};

// If the store's time equals the base, nobody else changed the note and the page copy replaces it.
// With base 1 and store 7 both sides changed: the page text stays, and versions are joined by id
// and sorted by time, so v3 at 30, v2 at 20 and the shared v1 at 10 appear once each.
TEST_P(MergeRules, WriteTheExpectedList) {
  const MergeCase& c = GetParam();
  EXPECT_EQ(summary(merge_page_save(c.store, c.save)), c.expected);
}

// A deletion needs proof that the page saw the current copy: base 1 and store 1 removes the note,
// while base 1 and store 4, or no base at all, keeps it. Being in the base but not among the sent
// notes never means deleted. Kept notes hold their place, and new ones go in front.
INSTANTIATE_TEST_SUITE_P(
    Table, MergeRules,
    ::testing::Values(
        MergeCase{"notes_the_page_did_not_send_are_kept_in_their_place",
                  {make_note("mcp", 9, "new"), make_note("a", 1, "a"), make_note("b", 1, "b")},
                  {{make_note("a", 5, "mine")}, {{"a", 1}}, {}},
                  {"mcp:new@9", "a:mine@5", "b:b@1"}},
        MergeCase{"an_empty_save_with_a_whole_base_deletes_nothing",
                  {make_note("a", 1, "a"), make_note("b", 1, "b")},
                  {{}, {{"a", 1}, {"b", 1}}, {}},
                  {"a:a@1", "b:b@1"}},
        MergeCase{"page_changed_store_did_not_takes_the_page_copy",
                  {make_note("a", 1, "old")},
                  {{make_note("a", 5, "mine")}, {{"a", 1}}, {}},
                  {"a:mine@5"}},
        MergeCase{"both_changed_keeps_the_page_text_and_adds_the_store_versions_newest_first_folder_and_tags",
                  {filed(with_versions(make_note("a", 7, "theirs"), {{"v3", 30}, {"v1", 10}}), "work", {"x"})},
                  {{with_versions(make_note("a", 6, "mine"), {{"v2", 20}, {"v1", 10}})}, {{"a", 1}}, {}},
                  {"a:mine@6 vv3 vv2 vv1 folder=work #x"}},
        MergeCase{"an_older_version_of_the_other_writer_goes_after_the_newer_of_the_page",
                  {with_versions(make_note("a", 7, "theirs"), {{"old", 5}})},
                  {{with_versions(make_note("a", 6, "mine"), {{"new", 20}})}, {{"a", 1}}, {}},
                  {"a:mine@6 vnew vold"}},
        MergeCase{"a_changed_note_without_a_base_merges_with_the_store_copy",
                  {with_versions(make_note("a", 7, "theirs"), {{"v9", 9}})},
                  {{make_note("a", 6, "mine")}, {}, {}},
                  {"a:mine@6 vv9"}},
        MergeCase{"new_notes_come_first_in_the_page_order",
                  {make_note("a", 1, "a")},
                  {{make_note("new1", 3, "one"), make_note("new2", 3, "two")}, {}, {}},
                  {"new1:one@3", "new2:two@3", "a:a@1"}},
        MergeCase{"a_changed_note_another_writer_removed_comes_back",
                  {make_note("a", 1, "a")},
                  {{make_note("gone", 4, "mine")}, {{"gone", 1}}, {}},
                  {"gone:mine@4", "a:a@1"}},
        MergeCase{"page_deleted_a_note_the_store_holds_as_the_base_removes_it",
                  {make_note("gone", 1, "x"), make_note("a", 1, "a")},
                  {{}, {{"gone", 1}}, {"gone"}},
                  {"a:a@1"}},
        MergeCase{"page_deleted_a_note_another_writer_changed_keeps_it",
                  {make_note("gone", 4, "updated by mcp"), make_note("a", 1, "a")},
                  {{}, {{"gone", 1}}, {"gone"}},
                  {"gone:updated by mcp@4", "a:a@1"}},
        MergeCase{"a_deletion_without_a_base_deletes_nothing",
                  {make_note("gone", 1, "x")},
                  {{}, {}, {"gone"}},
                  {"gone:x@1"}},
        MergeCase{"a_deleted_id_the_store_lacks_changes_nothing",
                  {make_note("a", 1, "a")},
                  {{}, {{"never", 1}}, {"never"}},
                  {"a:a@1"}},
        MergeCase{"a_repeated_id_in_the_store_changes_its_first_copy_only",
                  {make_note("a", 1, "first"), make_note("a", 2, "second")},
                  {{make_note("a", 5, "mine")}, {{"a", 1}}, {}},
                  {"a:mine@5", "a:second@2"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The notes window's page of 3,300 notes, killed and started again from a mirror that is empty
// or old: whatever it sends, a note it did not delete stays.
TEST(MergedSave, NoteAbsentFromAnyPageSaveIsNeverDeleted) {
  TempNotesDir dir;
  std::vector<Note> store;
  for (int i = 0; i < 3300; ++i) store.push_back(make_note("n" + std::to_string(i), 1, "body"));
  ASSERT_TRUE(save_notes_file(store).ok());
  // The base names all 3,300 notes while each save sends one or none, which is what a page with a
  // lost mirror would look like if absence were read as deletion.
  std::vector<NoteBaseEntry> whole_base;
  for (const Note& note : store) whole_base.push_back({note.id, note.updated_at});
  for (const PageSave& save : {PageSave{{make_note("n0", 2, "changed")}, whole_base, {}},
                               PageSave{{make_note("fresh", 3, "new")}, whole_base, {}}, PageSave{{}, whole_base, {}}}) {
    auto written = save_page_notes_merged(save);
    ASSERT_TRUE(written.ok()) << written.error();
  }
  std::vector<Note> after = stored_notes();
  // The first save changes a note, the second adds one and the third does nothing, so 3,300
  // becomes 3,301.
  EXPECT_EQ(after.size(), 3301u);
}

TEST(MergedSave, AnswersTheMergedNotesAndTheRevisionsAroundTheWrite) {
  TempNotesDir dir;
  ASSERT_TRUE(save_notes_file({with_versions(make_note("a", 7, "theirs"), {{"v9", 9}}), make_note("b", 1, "b")}).ok());
  auto before = notes_file_revision();
  ASSERT_TRUE(before.ok()) << before.error();

  // For a the base is 1 but the store holds 7, so it has to be merged. For b base and store are
  // both 1, so the page copy is taken as it is.
  auto written = save_page_notes_merged({{make_note("a", 8, "mine"), make_note("b", 2, "b2")}, {{"a", 1}, {"b", 1}}, {}});
  ASSERT_TRUE(written.ok()) << written.error();
  // Only a is answered, because b was stored just as the page sent it and the page has nothing to
  // learn about it.
  EXPECT_EQ(summary(written->merged), (std::vector<std::string>{"a:mine@8 vv9"}));
  EXPECT_EQ(written->revision_before, *before);
  EXPECT_NE(written->revision, *before);
  auto now = notes_file_revision();
  ASSERT_TRUE(now.ok());
  // The returned revision is that of the file as it now lies on disk, so a later reading that
  // equals it means nothing was written since.
  EXPECT_EQ(*now, written->revision);
}

TEST(MergedSave, ThePageOwnWriteThenDeleteLeavesNothing) {
  TempNotesDir dir;
  ASSERT_TRUE(save_notes_file({make_note("a", 1, "a")}).ok());
  auto first = save_page_notes_merged({{make_note("mine", 2, "draft")}, {}, {}});
  ASSERT_TRUE(first.ok()) << first.error();
  // A note the store did not have is simply added, so there is no merged copy to send back.
  EXPECT_TRUE(first->merged.empty());
  EXPECT_EQ(summary(stored_notes()), (std::vector<std::string>{"mine:draft@2", "a:a@1"}));

  // The base of a note after its write is the copy written.
  auto second = save_page_notes_merged({{}, {{"mine", 2}}, {"mine"}});
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_EQ(summary(stored_notes()), (std::vector<std::string>{"a:a@1"}));
}

TEST(MergedSave, AnUnreadableFileIsRefusedAndStaysByteIdentical) {
  TempNotesDir dir;
  // The JSON is cut off in the middle of a note. Reading it as an empty list would let the save
  // overwrite whatever is still in the file.
  const std::string damaged = "[{\"id\": \"a\", \"createdAt\": 1,";
  dir.write(damaged);
  auto saved = save_page_notes_merged({{make_note("a", 2, "mine")}, {{"a", 1}}, {}});
  EXPECT_FALSE(saved.ok());
  EXPECT_EQ(dir.read(), damaged);
}

TEST(MergedSave, ASecondProcessCreatingDuringMergesLosesNothing) {
  TempNotesDir dir;
  constexpr int kCreated = 150;
  pid_t writer = testing::spawn_helper({"create", std::to_string(kCreated), "other"});
  // A failed start gives -1, and waitpid with -1 would wait for any child instead of this one.
  ASSERT_GT(writer, 0);

  // The window keeps saving its one note, never having seen the other program's notes.
  Note mine = make_note("mine", 1, "draft");
  // Empty for the first save, since the note is not stored yet. After each save it is set to the
  // time just written, so the next one finds its own copy unchanged.
  std::vector<NoteBaseEntry> base;
  int saves = 0;
  for (bool running = true; running; ++saves) {
    // With WNOHANG the call returns 0 while the child runs and its pid once it has ended. The flag
    // is read before the save, so one more save still runs after the other writer is done.
    running = ::waitpid(writer, nullptr, WNOHANG) == 0;
    mine.updated_at += 1;
    mine.markdown = "draft " + std::to_string(saves);
    auto written = save_page_notes_merged({{mine}, base, {}});
    ASSERT_TRUE(written.ok()) << written.error();
    base = {{mine.id, mine.updated_at}};
  }

  std::vector<Note> stored = stored_notes();
  int others = static_cast<int>(std::count_if(stored.begin(), stored.end(),
                                              [](const Note& note) { return note.title && note.title->starts_with("other-"); }));
  // Each side rewrites the same file, so a save built on an outdated list would drop some of the
  // 150 notes.
  EXPECT_EQ(others, kCreated);
  auto found = std::find_if(stored.begin(), stored.end(), [](const Note& note) { return note.id == "mine"; });
  ASSERT_NE(found, stored.end());
  // The counter goes up once more after the last save: after three saves it is 3 and the text is
  // draft 2.
  EXPECT_EQ(found->markdown, "draft " + std::to_string(saves - 1));
}

}  // namespace
}  // namespace quillo::notes_file
