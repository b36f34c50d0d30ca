// Where the notes data folder lies, and how ids are made.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "notes_file/ids.h"
#include "notes_file/notes_file.h"
#include "notes_test_support.h"

namespace quillo::notes_file {
namespace {

// Checks how the data folder is chosen from the environment, how missing folders are made, and how
// ids are built from a time and a counter. The helper here turns a null value into an unset
// variable, which the folder table keeps apart from an empty one. Two tests need a process of
// their own, one to drop its user and home, the other to start with an unused counter. They run in
// a child and are judged by its exit status or its output.
void set_or_unset(const char* name, const char* value) {
  if (value)
    ::setenv(name, value, 1);
  else
    ::unsetenv(name);
}

struct FolderCase {
  const char* name;
  const char* data_dir;  // null: unset
  const char* xdg_config_home;
  const char* home;
  const char* expected;
};

class DataFolder : public ::testing::TestWithParam<FolderCase> {};

TEST_P(DataFolder, FollowsTheEnvironment) {
  const FolderCase& c = GetParam();
  // Each case sets or removes all three variables, so nothing left by an earlier case or by the
  // caller's environment can decide the result.
  set_or_unset("QUILLO_NOTES_DATA_DIR", c.data_dir);
  set_or_unset("XDG_CONFIG_HOME", c.xdg_config_home);
  set_or_unset("HOME", c.home);
  auto folder = notes_data_dir();
  ASSERT_TRUE(folder.ok()) << folder.error();
  EXPECT_EQ(folder->string(), c.expected);
  auto file = notes_file_path();
  ASSERT_TRUE(file.ok());
  EXPECT_EQ(*file, *folder / "notes.json");
}

// A non-empty data variable is used exactly as given, even two spaces, and gets no Quillo part.
// Otherwise an absolute XDG_CONFIG_HOME is the base, so /cfg gives /cfg/Quillo. An empty, missing
// or relative one falls back to HOME with .config added.
INSTANTIATE_TEST_SUITE_P(
    Rules, DataFolder,
    ::testing::Values(
        FolderCase{"variable_wins", "/data/notes", "/cfg", "/home/u", "/data/notes"},
        FolderCase{"variable_is_not_trimmed", "  ", "/cfg", "/home/u", "  "},
        FolderCase{"relative_variable_stays_relative", "rel/dir", "/cfg", "/home/u", "rel/dir"},
        FolderCase{"empty_variable_means_roaming_folder", "", "/cfg", "/home/u", "/cfg/Quillo"},
        FolderCase{"unset_variable_means_roaming_folder", nullptr, "/cfg", "/home/u", "/cfg/Quillo"},
        FolderCase{"no_xdg_config_home_uses_home", nullptr, nullptr, "/home/u", "/home/u/.config/Quillo"},
        FolderCase{"empty_xdg_config_home_uses_home", nullptr, "", "/home/u", "/home/u/.config/Quillo"},
        FolderCase{"relative_xdg_config_home_is_ignored", nullptr, "cfg", "/home/u", "/home/u/.config/Quillo"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DataFolder, WithoutAnyHomeTheErrorIsTheSentence) {
  if (::getuid() != 0) GTEST_SKIP() << "needs to switch to a user without a passwd entry";
  pid_t child = ::fork();
  // The child changes its own environment and user, so the test process keeps both. It leaves with
  // _exit, which skips the exit handlers and buffered output inherited from the parent.
  if (child == 0) {
    ::unsetenv("QUILLO_NOTES_DATA_DIR");
    ::unsetenv("XDG_CONFIG_HOME");
    ::unsetenv("HOME");
    // Only root may switch to an arbitrary user. Status 3 tells a failed switch apart from 1, a
    // wrong answer.
    if (::setuid(54321) != 0) ::_exit(3);
    auto folder = notes_data_dir();
    ::_exit(!folder.ok() && folder.error() == "Unable to resolve user data directory" ? 0 : 1);
  }
  EXPECT_EQ(testing::wait_for(child), 0);
}

TEST(DataFolder, EnsureCreatesTheMissingAncestors) {
  testing::TempNotesDir dir;
  auto file = dir.folder() / "a" / "b" / "notes.json";
  ASSERT_TRUE(ensure_notes_dir(file).ok());
  EXPECT_TRUE(std::filesystem::is_directory(file.parent_path()));
  EXPECT_TRUE(ensure_notes_dir(file).ok());
  // A bare file name has no parent folder to create, and that counts as success.
  EXPECT_TRUE(ensure_notes_dir("notes.json").ok());
  // A regular file where a folder is needed cannot be turned into one, so the call has to report
  // an error.
  std::ofstream(dir.folder() / "plain") << "x";
  EXPECT_FALSE(ensure_notes_dir(dir.folder() / "plain" / "notes.json").ok());
}

struct IdCase {
  std::uint64_t time_ms;
  std::uint64_t counter;
  const char* expected;
};

class IdFormat : public ::testing::TestWithParam<IdCase> {};

TEST_P(IdFormat, IsHexTimeThenHexCounter) {
  EXPECT_EQ(format_note_id(GetParam().time_ms, GetParam().counter), GetParam().expected);
}

// Neither part is padded: 1734321600000 is 193cd9f7600 in hex, so counter 5 appends 5 and counter
// 255 appends ff. The largest values give 16 digits each.
INSTANTIATE_TEST_SUITE_P(Table, IdFormat,
                         ::testing::Values(IdCase{1734321600000, 5, "193cd9f76005"},
                                           IdCase{1734321600000, 6, "193cd9f76006"},
                                           IdCase{1734321600000, 255, "193cd9f7600ff"},
                                           IdCase{0, 1, "01"},
                                           IdCase{0xABCDEF, 0x10, "abcdef10"},
                                           IdCase{UINT64_MAX, UINT64_MAX,
                                                  "ffffffffffffffffffffffffffffffff"}));

TEST(Ids, ClockBeforeTheEpochReadsZero) {
  using namespace std::chrono;
  // Five milliseconds before the epoch is negative, and converting it straight to unsigned would
  // give a huge time.
  EXPECT_EQ(unix_time_ms_at(system_clock::time_point(milliseconds(-5))), 0u);
  EXPECT_EQ(unix_time_ms_at(system_clock::time_point(milliseconds(1734321600000))), 1734321600000u);
}

TEST(Ids, FirstIdOfAProcessEndsInCounterOne) {
  testing::TempNotesDir dir;
  auto out = dir.folder() / "id.txt";
  std::uint64_t before = unix_time_ms();
  // The counter belongs to the process and other tests may have moved it here, so a new process
  // makes the id.
  pid_t child = testing::spawn_helper({"print-id"}, {}, out.string());
  ASSERT_EQ(testing::wait_for(child), 0);
  std::uint64_t after = unix_time_ms();
  std::string id;
  std::ifstream(out) >> id;
  bool matches = false;
  // The child's exact millisecond is unknown but lies between the two readings, so each one in
  // that span is tried with counter 1.
  for (std::uint64_t t = before; t <= after; ++t) matches = matches || id == format_note_id(t, 1);
  EXPECT_TRUE(matches) << id;
}

TEST(Ids, UnusedIdSkipsEveryIdOfTheList) {
  Note holder;
  holder.id = "a";
  holder.versions.push_back(NoteVersion{"b", "", {}, {}, 0, "", ""});
  std::vector<std::string> offered{"a", "b", "c", "d"};
  std::size_t next = 0;
  std::string id = first_unused_id({holder}, [&] { return offered[next++]; });
  // The note holds a and its version holds b, so both are passed over. The third offer is taken
  // and d is never asked for.
  EXPECT_EQ(id, "c");
  EXPECT_EQ(next, 3u);
}

}  // namespace
}  // namespace quillo::notes_file
