// The notes file's Windows form on real files: the lock between processes, replacing a file
// another handle has open, what the store and the console program answer while another program
// holds the file, the temporary files of ended writers, and the store and its search in a
// folder whose name needs UTF-16.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <thread>

#include "notes_file/file_system.h"
#include "notes_file/file_system_win32.h"
#include "notes_file/notes_file.h"
#include "notes_file/store.h"
#include "tests/platform_win32/other_process.h"

namespace quillo::notes_file {
namespace {

using platform::win32::testing::HeldByOtherProcess;
using platform::win32::testing::path_beside_tests;
using platform::win32::testing::run_with_input;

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
  ASSERT_TRUE(other.holding()) << other.why_not_holding();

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

// How another program holds one of the notes files, and the text an operation that needs the
// file then fails with.
struct HeldFile {
  const char* name;
  const wchar_t* file;
  const wchar_t* how;  // the helper's hold-file mode
  bool writes;         // the operation that fails: a create (else a list)
  std::string error;
};

const std::string kHeldForReading = "notes.json is open in another program and cannot be read until that program closes it";
const std::string kHeldForSaving = "notes.json is open in another program and cannot be saved until that program closes it";
const HeldFile kHeldFiles[] = {
    {"open without sharing", L"notes.json", L"unshared", false, kHeldForReading},
    {"open sharing reading only", L"notes.json", L"read-shared", true, kHeldForSaving},
    {"the lock file open without sharing", L"notes.json.lock", L"unshared", true,
     "notes.json.lock is open in another program and cannot be locked until that program closes it"},
};

// A refused write names the notes file and says that nothing changed; a refused read is the bare
// reason.
std::string answer_for(const HeldFile& held, const std::filesystem::path& folder) {
  if (!held.writes) return held.error;
  const std::u8string file = (folder / "notes.json").u8string();
  return "Could not save " + std::string(file.begin(), file.end()) + ": " + held.error + ". Nothing was changed.";
}

// The error names the file and what holds it, for reads and for writes; the file is left as it
// was, and once the other program lets go the same operation goes through.
TEST(Win32NotesFile, AFileHeldByAnotherProgramIsNamedInTheError) {
  for (const HeldFile& held : kHeldFiles) {
    SCOPED_TRACE(held.name);
    TempFolder folder;
    ASSERT_TRUE(create_note_record({"kept", "first", {}, {}, {}}));
    const std::string before = read_file(folder.path() / "notes.json");
    auto operation = [&]() -> Status {
      if (held.writes) {
        auto created = create_note_record({"second", "text", {}, {}, {}});
        return created ? Status() : Status(err(created.error()));
      }
      auto page = list_notes_page({}, {}, {}, {});
      return page ? Status() : Status(err(page.error()));
    };
    {
      HeldByOtherProcess other(L"hold-file", {(folder.path() / held.file).wstring(), held.how});
      ASSERT_TRUE(other.holding()) << other.why_not_holding();
      Status outcome = operation();
      ASSERT_FALSE(outcome);
      EXPECT_EQ(outcome.error(), answer_for(held, folder.path()));
      EXPECT_EQ(other.release(), 0u);
    }
    EXPECT_EQ(read_file(folder.path() / "notes.json"), before);
    Status again = operation();
    EXPECT_TRUE(again) << again.error();
  }
}

// The console program answers such a request with the same text as its error message, and
// goes on serving.
TEST(Win32NotesFile, TheConsoleProgramAnswersWithTheHeldFilesText) {
  const std::wstring sidecar = path_beside_tests(L"..\\quillo-notes-mcp-server.exe");
  const std::string list = R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"list_notes","arguments":{}}})";
  const std::string create = R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"create_note",)"
                             R"("arguments":{"title":"second","content":"text"}}})";
  const std::string ping = R"({"jsonrpc":"2.0","id":3,"method":"ping"})";
  for (const HeldFile& held : kHeldFiles) {
    SCOPED_TRACE(held.name);
    TempFolder folder;
    std::ofstream(folder.path() / "notes-mcp-settings.json") << "{\n  \"readWriteEnabled\": true,\n  \"httpPort\": 47843\n}";
    ASSERT_TRUE(create_note_record({"kept", "first", {}, {}, {}}));
    HeldByOtherProcess other(L"hold-file", {(folder.path() / held.file).wstring(), held.how});
    ASSERT_TRUE(other.holding()) << other.why_not_holding();
    std::string answers =
        run_with_input(sidecar, {L"serve", L"--stdio"}, (held.writes ? create : list) + "\n" + ping + "\n");
    std::string message = answer_for(held, folder.path());
    for (std::size_t at = 0; (at = message.find('\\', at)) != std::string::npos; at += 2) message.insert(at, 1, '\\');
    EXPECT_EQ(answers, R"({"error":{"code":-32000,"message":")" + message + R"("},"id":2,"jsonrpc":"2.0"})" "\n"
                       R"({"id":3,"jsonrpc":"2.0","result":{}})" "\n");
    EXPECT_EQ(other.release(), 0u);
  }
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

// The replacement's calls in order, each with the file it acts on ("temp" for the replacement,
// else the file's name); repeated writes count once. The last error is kept for the caller.
std::vector<std::string> save_steps;
std::map<HANDLE, std::wstring> open_files;

std::string file_label(const std::wstring& path) {
  std::filesystem::path file(path);
  return file.extension() == ".tmp" ? "temp" : file.filename().string();
}

void record_step(const std::string& step) {
  DWORD code = ::GetLastError();
  if (save_steps.empty() || save_steps.back() != step) save_steps.push_back(step);
  ::SetLastError(code);
}

HANDLE WINAPI record_create(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD disposition,
                            DWORD attributes, HANDLE model) {
  HANDLE file = ::CreateFileW(name, access, share, security, disposition, attributes, model);
  if (file != INVALID_HANDLE_VALUE) open_files[file] = name;
  record_step("create " + file_label(name));
  return file;
}

BOOL WINAPI record_write(HANDLE file, LPCVOID bytes, DWORD count, LPDWORD written, LPOVERLAPPED overlapped) {
  BOOL wrote = ::WriteFile(file, bytes, count, written, overlapped);
  record_step("write " + file_label(open_files[file]));
  return wrote;
}

BOOL WINAPI record_flush(HANDLE file) {
  BOOL flushed = ::FlushFileBuffers(file);
  record_step("flush " + file_label(open_files[file]));
  return flushed;
}

BOOL WINAPI record_close(HANDLE file) {
  std::wstring path = open_files[file];
  open_files.erase(file);
  BOOL closed = ::CloseHandle(file);
  record_step("close " + file_label(path));
  return closed;
}

BOOL WINAPI record_move(LPCWSTR from, LPCWSTR to, DWORD flags) {
  BOOL moved = ::MoveFileExW(from, to, flags);
  record_step("move " + file_label(from) + " over " + file_label(to) + " with flags " + std::to_string(flags));
  return moved;
}

// A crash at any point must leave the old file or the new one whole: the replacement reaches
// the disk before it takes the file's place, and the move itself is written through.
TEST(Win32NotesFile, ASaveWritesFlushesAndClosesTheReplacementBeforeMovingItOverWithWriteThrough) {
  TempFolder folder;
  save_steps.clear();
  open_files.clear();
  os::replacement_calls() = {record_create, record_write, record_flush, record_close, record_move};
  auto created = create_note_record({"Traced", "saved", {}, {}, {}});
  os::replacement_calls() = {};
  ASSERT_TRUE(created) << created.error();
  const std::string write_through = std::to_string(MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
  EXPECT_EQ(save_steps, (std::vector<std::string>{"create temp", "write temp", "flush temp", "close temp",
                                                  "move temp over notes.json with flags " + write_through}));
  EXPECT_NE(read_file(folder.path() / "notes.json").find("Traced"), std::string::npos);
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
