// The notes file's Windows form on real files: the lock between processes, replacing a file
// another handle has open, the temporary files of ended writers, and the store and its search
// in a folder whose name needs UTF-16.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "notes_file/file_system.h"
#include "notes_file/notes_file.h"
#include "notes_file/store.h"
#include "tests/platform_win32/other_process.h"

namespace quillo::notes_file {
namespace {

using platform::win32::testing::HeldByOtherProcess;

class TempFolder {
 public:
  TempFolder() {
    folder_ = std::filesystem::temp_directory_path() /
              (L"quillo-notes-\u00e9\u6587-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
               std::to_wstring(++count_));
    std::filesystem::create_directories(folder_);
    ::_wputenv_s(L"QUILLO_NOTES_DATA_DIR", folder_.c_str());
  }
  ~TempFolder() {
    ::_wputenv_s(L"QUILLO_NOTES_DATA_DIR", L"");
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  const std::filesystem::path& path() const { return folder_; }

 private:
  static inline int count_ = 0;
  std::filesystem::path folder_;
};

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(Win32NotesFile, TheLockOfAnotherProcessHoldsUsUntilItIsReleased) {
  TempFolder folder;
  std::filesystem::path lock_path = folder.path() / "notes.json.lock";
  HeldByOtherProcess other(L"hold-notes-lock", {lock_path.wstring()});
  ASSERT_TRUE(other.holding());

  std::atomic<bool> acquired{false};
  std::thread waiter([&] {
    auto lock = os::lock_exclusive(lock_path);
    EXPECT_TRUE(lock) << lock.error();
    acquired = true;
  });
  // However long we look, the lock stays the other process's.
  for (int look = 0; look < 20 && !acquired; ++look) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  EXPECT_FALSE(acquired);
  EXPECT_EQ(other.release(), 0u);
  waiter.join();
  EXPECT_TRUE(acquired);
}

TEST(Win32NotesFile, AReplacementWaitsForAReaderThatHasTheFileOpen) {
  TempFolder folder;
  std::filesystem::path file = folder.path() / "notes.json";
  ASSERT_TRUE(os::replace_file_atomically(file, "old"));
  auto opened = os::open_existing(file);
  ASSERT_TRUE(opened && opened->has_value());
  std::optional<os::OpenedFile> reader = std::move(opened.value());
  auto before = reader->identity();
  ASSERT_TRUE(before);

  // The reader finishes its read and closes the file while the writer waits to move over it.
  std::thread finish_reading([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(*reader->read_all(), "old");
    reader.reset();
  });
  Status replaced = os::replace_file_atomically(file, "new content");
  finish_reading.join();
  ASSERT_TRUE(replaced) << replaced.error();
  EXPECT_EQ(read_file(file), "new content");
  auto after = (*os::open_existing(file))->identity();
  ASSERT_TRUE(after);
  EXPECT_NE(*after, *before);
  EXPECT_EQ(after->size, 11u);

  auto missing = os::open_existing(folder.path() / "absent.json");
  ASSERT_TRUE(missing);
  EXPECT_FALSE(missing->has_value());
}

TEST(Win32NotesFile, TemporaryFilesOfEndedWritersAreRemoved) {
  TempFolder folder;
  std::filesystem::path file = folder.path() / "notes.json";
  // Process id 4 is the system's, which always runs; ids are multiples of four, so 7 never runs.
  std::string own = ".notes.json." + std::to_string(::GetCurrentProcessId()) + "-1.tmp";
  for (const std::string& name : {own, std::string(".notes.json.7-1.tmp"), std::string(".other.json.7-1.tmp")})
    std::ofstream(folder.path() / name) << "partial";
  os::remove_stale_temp_files(file);
  EXPECT_TRUE(std::filesystem::exists(folder.path() / own));
  EXPECT_FALSE(std::filesystem::exists(folder.path() / ".notes.json.7-1.tmp"));
  EXPECT_TRUE(std::filesystem::exists(folder.path() / ".other.json.7-1.tmp"));
}

TEST(Win32NotesFile, TheStoreWritesAndSearchesInAUnicodeFolder) {
  TempFolder folder;
  auto data_dir = notes_data_dir();
  ASSERT_TRUE(data_dir);
  EXPECT_EQ(*data_dir, folder.path());
  auto created = create_note_record({"\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3 notes", "Caf\xC3\xA9 \xE2\x80\x83 list", {}, {}, {}});
  ASSERT_TRUE(created) << created.error();
  EXPECT_TRUE(std::filesystem::exists(folder.path() / "notes.json"));
  // Lower-cased with the final sigma, trimmed of Unicode white space, as on Linux.
  auto hits = search_notes_ranked("\xE2\x80\x83\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82 ", {});
  ASSERT_TRUE(hits) << hits.error();
  ASSERT_EQ(hits->size(), 1u);
  EXPECT_EQ(hits->front().note.id, created->id);
  auto found = find_note_by_id(created->id);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->title, "\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3 notes");
}

TEST(Win32NotesFile, TheRoamingFolderIsTheUsersKnownFolder) {
  auto roaming = os::roaming_app_data_dir();
  ASSERT_TRUE(roaming);
  EXPECT_TRUE(roaming->is_absolute());
  EXPECT_TRUE(std::filesystem::is_directory(*roaming));
  wchar_t expected[MAX_PATH * 4];
  DWORD length = ::GetEnvironmentVariableW(L"APPDATA", expected, MAX_PATH * 4);
  if (length > 0) EXPECT_EQ(*roaming, std::filesystem::path(expected));
}

}  // namespace
}  // namespace quillo::notes_file
