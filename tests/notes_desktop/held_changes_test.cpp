// The notes window's changes the program holds between their hand-over and a write that has them.
#include <gtest/gtest.h>

#include "notes_desktop/held_changes.h"

namespace quillo::notes_desktop {
namespace {

using notes_file::Note;
using notes_file::PageSave;

Note note(const char* id, const char* markdown, std::uint64_t updated_at) {
  Note made;
  made.id = id;
  made.markdown = markdown;
  made.created_at = 1;
  made.updated_at = updated_at;
  return made;
}

std::vector<std::string> markdowns(const PageSave& save) {
  std::vector<std::string> texts;
  for (const Note& held : save.notes) texts.push_back(held.id + ":" + held.markdown);
  return texts;
}

// Hands over come in order; a write or a save lets go only of what it carried.
TEST(HeldChanges, AWriteOrASaveLetsGoOfWhatItCarriedAndNothingNewer) {
  HeldChanges held;
  EXPECT_FALSE(held.take());
  held.hold({{note("a", "one", 6)}, {{"a", 5}}, {}});
  held.hold({{note("b", "new", 7)}, {}, {"c"}});
  auto taken = held.take();
  ASSERT_TRUE(taken);
  // The newest hand-over first, as the window lists its newest notes first.
  EXPECT_EQ(markdowns(taken->save), (std::vector<std::string>{"b:new", "a:one"}));
  EXPECT_EQ(taken->save.base, (std::vector<notes_file::NoteBaseEntry>{{"a", 5}}));
  EXPECT_EQ(taken->save.deleted, std::vector<std::string>{"c"});

  // Typed on while the write went.
  held.hold({{note("a", "one two", 8)}, {{"a", 5}}, {}});
  held.written(*taken, {});
  auto next = held.take();
  ASSERT_TRUE(next);
  EXPECT_EQ(markdowns(next->save), std::vector<std::string>{"a:one two"});
  // The store holds the program's copy of a (updatedAt 6), made on the window's base 5.
  EXPECT_EQ(next->save.base, (std::vector<notes_file::NoteBaseEntry>{{"a", 6}}));
  EXPECT_EQ(held.rebased({{note("a", "one two!", 9)}, {{"a", 5}}, {}}).base,
            (std::vector<notes_file::NoteBaseEntry>{{"a", 6}}));
  // A base the window took from the store since is its own.
  EXPECT_EQ(held.rebased({{note("a", "x", 10)}, {{"a", 9}}, {}}).base, (std::vector<notes_file::NoteBaseEntry>{{"a", 9}}));

  // The window's save of hold 4 carried a; a newer hand-over of b stays held.
  const std::uint64_t save = held.hold({{note("a", "one two!", 9)}, {{"a", 5}}, {}});
  held.hold({{note("b", "newer", 10)}, {}, {}});
  held.saved_by_page({{note("a", "one two!", 9)}, {{"a", 5}}, {}}, save);
  auto left = held.take();
  ASSERT_TRUE(left);
  EXPECT_EQ(markdowns(left->save), std::vector<std::string>{"b:newer"});
  // Once the window's save is in, its bases follow the store again.
  EXPECT_EQ(held.rebased({{note("a", "y", 11)}, {{"a", 5}}, {}}).base, (std::vector<notes_file::NoteBaseEntry>{{"a", 5}}));
  held.written(*left, {});
  EXPECT_TRUE(held.empty());
}

// A note the write had to merge with another writer's copy is not the window's copy: the
// window's next save merges again instead of replacing it.
TEST(HeldChanges, AMergedWriteLeavesTheWindowsBaseAsItWas) {
  HeldChanges held;
  held.hold({{note("a", "mine", 6)}, {{"a", 5}}, {}});
  auto taken = held.take();
  ASSERT_TRUE(taken);
  notes_file::PageSaveWritten outcome;
  outcome.merged.push_back(note("a", "mine", 6));
  held.written(*taken, outcome);
  EXPECT_TRUE(held.empty());
  EXPECT_EQ(held.rebased({{note("a", "mine!", 7)}, {{"a", 5}}, {}}).base, (std::vector<notes_file::NoteBaseEntry>{{"a", 5}}));
}

}  // namespace
}  // namespace quillo::notes_desktop
