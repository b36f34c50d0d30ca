// The notes window's merged whole-list save: the merge rules on lists, then on a real notes.json
// with a second process writing at the same time.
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

Note with_versions(Note note, std::vector<std::string> version_ids) {
  for (std::string& id : version_ids) note.versions.push_back({id, note.markdown, std::nullopt, std::nullopt, 1, "Edited", "edit"});
  return note;
}

Note filed(Note note, std::string folder, std::vector<std::string> tags) {
  note.folder = std::move(folder);
  note.tags = std::move(tags);
  return note;
}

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

struct MergeCase {
  const char* name;
  std::vector<Note> store;
  PageSave save;
  std::vector<std::string> expected;
};

class MergeRules : public ::testing::TestWithParam<MergeCase> {};

TEST_P(MergeRules, WriteTheExpectedList) {
  const MergeCase& c = GetParam();
  EXPECT_EQ(summary(merge_page_save(c.store, c.save)), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, MergeRules,
    ::testing::Values(
        MergeCase{"note_only_the_store_has_is_kept_first",
                  {make_note("mcp", 9, "new"), make_note("a", 1, "a")},
                  {{make_note("a", 1, "a")}, {{"a", 1}}, {}},
                  {"mcp:new@9", "a:a@1"}},
        MergeCase{"page_changed_store_did_not_takes_the_page_copy",
                  {make_note("a", 1, "old")},
                  {{make_note("a", 5, "mine")}, {{"a", 1}}, {"a"}},
                  {"a:mine@5"}},
        MergeCase{"both_changed_keeps_the_page_text_and_adds_the_store_versions_folder_and_tags",
                  {filed(with_versions(make_note("a", 7, "theirs"), {"v1", "v3"}), "work", {"x"})},
                  {{with_versions(make_note("a", 6, "mine"), {"v1", "v2"})}, {{"a", 1}}, {"a"}},
                  {"a:mine@6 vv1 vv2 vv3 folder=work #x"}},
        MergeCase{"page_left_alone_takes_the_store_copy",
                  {make_note("a", 7, "theirs")},
                  {{make_note("a", 1, "old")}, {{"a", 1}}, {}},
                  {"a:theirs@7"}},
        MergeCase{"page_left_alone_and_store_lacks_it_stays",
                  {},
                  {{make_note("a", 1, "old")}, {{"a", 1}}, {}},
                  {"a:old@1"}},
        MergeCase{"page_created_a_note_the_store_lacks",
                  {make_note("a", 1, "a")},
                  {{make_note("new", 3, "fresh"), make_note("a", 1, "a")}, {{"a", 1}}, {"new"}},
                  {"new:fresh@3", "a:a@1"}},
        MergeCase{"page_deleted_a_note_the_store_holds_as_the_base_removes_it",
                  {make_note("gone", 1, "x"), make_note("a", 1, "a")},
                  {{make_note("a", 1, "a")}, {{"gone", 1}, {"a", 1}}, {}},
                  {"a:a@1"}},
        MergeCase{"page_deleted_a_note_another_writer_changed_keeps_it",
                  {make_note("gone", 4, "updated by mcp"), make_note("a", 1, "a")},
                  {{make_note("a", 1, "a")}, {{"gone", 1}, {"a", 1}}, {}},
                  {"gone:updated by mcp@4", "a:a@1"}},
        MergeCase{"page_order_is_kept",
                  {make_note("a", 1, "a"), make_note("b", 1, "b")},
                  {{make_note("b", 1, "b"), make_note("a", 1, "a")}, {{"a", 1}, {"b", 1}}, {}},
                  {"b:b@1", "a:a@1"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MergedSave, ThePageOwnWriteThenDeleteLeavesNothing) {
  TempNotesDir dir;
  ASSERT_TRUE(save_notes_file({make_note("a", 1, "a")}).ok());
  auto first = save_page_notes_merged({{make_note("mine", 2, "draft"), make_note("a", 1, "a")}, {{"a", 1}}, {"mine"}});
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_EQ(summary(*first), (std::vector<std::string>{"mine:draft@2", "a:a@1"}));

  // The base after a write is the list as written.
  std::vector<NoteBaseEntry> base;
  for (const Note& note : *first) base.push_back({note.id, note.updated_at});
  auto second = save_page_notes_merged({{make_note("a", 1, "a")}, base, {"mine"}});
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_EQ(summary(*second), (std::vector<std::string>{"a:a@1"}));
  auto stored = load_notes_file();
  ASSERT_TRUE(stored.ok());
  EXPECT_EQ(summary(**stored), (std::vector<std::string>{"a:a@1"}));
}

TEST(MergedSave, AnUnreadableFileIsRefusedAndStaysByteIdentical) {
  TempNotesDir dir;
  const std::string damaged = "[{\"id\": \"a\", \"createdAt\": 1,";
  dir.write(damaged);
  auto saved = save_page_notes_merged({{make_note("a", 2, "mine")}, {{"a", 1}}, {"a"}});
  EXPECT_FALSE(saved.ok());
  EXPECT_EQ(dir.read(), damaged);
}

TEST(MergedSave, ASecondProcessCreatingDuringMergesLosesNothing) {
  TempNotesDir dir;
  constexpr int kCreated = 150;
  pid_t writer = testing::spawn_helper({"create", std::to_string(kCreated), "other"});
  ASSERT_GT(writer, 0);

  // The window keeps saving its one note, never having seen the other program's notes.
  Note mine = make_note("mine", 1, "draft");
  std::vector<NoteBaseEntry> base;
  int saves = 0;
  for (bool running = true; running; ++saves) {
    running = ::waitpid(writer, nullptr, WNOHANG) == 0;
    mine.updated_at += 1;
    mine.markdown = "draft " + std::to_string(saves);
    auto written = save_page_notes_merged({{mine}, base, {"mine"}});
    ASSERT_TRUE(written.ok()) << written.error();
    base = {{mine.id, mine.updated_at}};
  }

  auto stored = load_notes_file();
  ASSERT_TRUE(stored.ok()) << stored.error();
  int others = static_cast<int>(std::count_if((*stored)->begin(), (*stored)->end(),
                                              [](const Note& note) { return note.title && note.title->starts_with("other-"); }));
  EXPECT_EQ(others, kCreated);
  EXPECT_EQ((*stored)->back().id, "mine");
  EXPECT_EQ((*stored)->back().markdown, "draft " + std::to_string(saves - 1));
}

}  // namespace
}  // namespace quillo::notes_file
