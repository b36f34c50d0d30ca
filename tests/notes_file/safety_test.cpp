// notes.json between threads and processes: no lost change, no duplicate id, no damaged file.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <thread>

#include "notes_file/file_system.h"
#include "notes_file/note_json.h"
#include "notes_file/notes_file.h"
#include "notes_file/store.h"
#include "notes_test_support.h"

namespace quillo::notes_file {
namespace {

using testing::TempNotesDir;

void expect_all_unique(const std::vector<Note>& notes, std::size_t expected_count) {
  EXPECT_EQ(notes.size(), expected_count);
  std::set<std::string> ids;
  for (const Note& note : notes) {
    ids.insert(note.id);
    for (const NoteVersion& version : note.versions) ids.insert(version.id);
  }
  EXPECT_EQ(ids.size(), expected_count * 2) << "a note or version id was minted twice";
}

std::vector<std::string> temp_files(const TempNotesDir& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.folder()))
    if (entry.path().extension() == ".tmp") names.push_back(entry.path().filename().string());
  return names;
}

std::vector<Note> load_all() {
  auto loaded = load_notes_file();
  EXPECT_TRUE(loaded.ok()) << loaded.error();
  return loaded.ok() ? **loaded : std::vector<Note>{};
}

TEST(Safety, ThreadsCreatingAtOnceLoseNothing) {
  TempNotesDir dir;
  constexpr int kThreads = 8;
  constexpr int kCreates = 25;
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &failures] {
      for (int i = 0; i < kCreates; ++i)
        if (!create_note_record({"t" + std::to_string(t) + "-" + std::to_string(i), "body", {}, {}, {}}).ok())
          ++failures;
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures, 0);
  expect_all_unique(load_all(), kThreads * kCreates);
}

// Both children count ids from 1, so within one millisecond they would mint the same ids; the
// check against the loaded list moves the counter on instead.
TEST(Safety, TwoProcessesCreatingAtOnceLoseNothingAndShareNoId) {
  TempNotesDir dir;
  constexpr int kCreates = 150;
  pid_t first = testing::spawn_helper({"create", std::to_string(kCreates), "first"});
  pid_t second = testing::spawn_helper({"create", std::to_string(kCreates), "second"});
  ASSERT_GT(first, 0);
  ASSERT_GT(second, 0);
  EXPECT_EQ(testing::wait_for(first), 0);
  EXPECT_EQ(testing::wait_for(second), 0);
  expect_all_unique(load_all(), 2 * kCreates);
}

TEST(Safety, ProcessesAndThreadsTogether) {
  TempNotesDir dir;
  pid_t child = testing::spawn_helper({"create", "100", "child"});
  ASSERT_GT(child, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t)
    threads.emplace_back([] {
      for (int i = 0; i < 50; ++i) ASSERT_TRUE(create_note_record({"here", "body", {}, {}, {}}).ok());
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(testing::wait_for(child), 0);
  expect_all_unique(load_all(), 200);
}

struct DamageCase {
  const char* name;
  const char* text;
};

class DamagedFile : public ::testing::TestWithParam<DamageCase> {};

TEST_P(DamagedFile, StaysByteIdenticalAfterFailedChanges) {
  TempNotesDir dir;
  dir.write(GetParam().text);
  auto expected_error = list_notes_page({}, {}, {}, {});
  ASSERT_FALSE(expected_error.ok());

  auto created = create_note_record({"t", "c", {}, {}, {}});
  ASSERT_FALSE(created.ok());
  EXPECT_EQ(created.error(), expected_error.error());
  auto updated = update_note_record({"a", "t", "c"});
  ASSERT_FALSE(updated.ok());
  EXPECT_EQ(updated.error(), expected_error.error());
  EXPECT_EQ(dir.read(), GetParam().text);

  // Only a whole-list save replaces it.
  ASSERT_TRUE(save_notes_file({}).ok());
  EXPECT_EQ(dir.read(), "[]");
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, DamagedFile,
    ::testing::Values(DamageCase{"cut_short", R"([{"id":"a","createdAt":1,"updatedAt":2},{"id")"},
                      DamageCase{"note_without_updated", R"([{"id":"a","createdAt":1}])"},
                      DamageCase{"version_without_label",
                                 R"([{"id":"a","createdAt":1,"updatedAt":2,"versions":[{"id":"v","markdown":"","createdAt":1,"kind":"k"}]}])"},
                      DamageCase{"negative_time", R"([{"id":"a","createdAt":-1,"updatedAt":2}])"},
                      DamageCase{"not_utf8", "[{\"id\":\"\xFF\",\"createdAt\":1,\"updatedAt\":2}]"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Safety, WriterKilledBeforeTheRenameLeavesTheOldFile) {
  TempNotesDir dir;
  auto first = create_note_record({"kept", "body", {}, {}, {}});
  ASSERT_TRUE(first.ok()) << first.error();
  std::string before = dir.read();

  auto marker = dir.folder() / "paused";
  pid_t writer = testing::spawn_helper({"create", "1", "lost"},
                                       {"QUILLO_NOTES_TEST_PAUSE_BEFORE_REPLACE=" + marker.string()});
  ASSERT_GT(writer, 0);
  ASSERT_TRUE(testing::wait_until_exists(marker, std::chrono::seconds(20)));
  // The new content is complete in its temporary file beside notes.json.
  bool temp_seen = false;
  for (const auto& entry : std::filesystem::directory_iterator(dir.folder()))
    temp_seen = temp_seen || entry.path().extension() == ".tmp";
  EXPECT_TRUE(temp_seen);
  ::kill(writer, SIGKILL);
  EXPECT_EQ(testing::wait_for(writer), -1);

  EXPECT_EQ(dir.read(), before);
  auto notes = load_all();
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].id, first->id);
  // The dead writer's lock went with it, and the next write removes its temporary file.
  ASSERT_TRUE(create_note_record({"after", "body", {}, {}, {}}).ok());
  EXPECT_EQ(load_all().size(), 2u);
  EXPECT_EQ(temp_files(dir), std::vector<std::string>{});
}

// A temporary file is removed only when the process named in it no longer runs.
TEST(Safety, TemporaryFilesOfRunningWritersAndOtherFilesStay) {
  TempNotesDir dir;
  pid_t live = -1;
  char sleep_path[] = "/bin/sleep";
  char seconds[] = "60";
  char* argv[] = {sleep_path, seconds, nullptr};
  ASSERT_EQ(::posix_spawn(&live, argv[0], nullptr, nullptr, argv, environ), 0);
  pid_t dead = testing::spawn_helper({"print-id"});
  ASSERT_EQ(testing::wait_for(dead), 0);
  const std::vector<std::string> kept = {
      ".notes.json." + std::to_string(live) + "-1.tmp",        // a writer that still runs
      ".notes.json." + std::to_string(::getpid()) + "-7.tmp",  // this process
      ".settings.json." + std::to_string(dead) + "-1.tmp",     // another file's
      ".notes.json.x" + std::to_string(dead) + "-1.tmp",       // not of the form
      ".notes.json." + std::to_string(dead) + ".tmp",
  };
  for (const std::string& name : kept) std::ofstream(dir.folder() / name) << "[]";
  std::ofstream(dir.folder() / (".notes.json." + std::to_string(dead) + "-3.tmp")) << "[]";
  ASSERT_TRUE(create_note_record({"t", "c", {}, {}, {}}).ok());
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(dir.folder()))
    if (entry.path().filename().string().starts_with(".")) left.push_back(entry.path().filename().string());
  std::sort(left.begin(), left.end());
  std::vector<std::string> expected = kept;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(left, expected);
  ::kill(live, SIGKILL);
  testing::wait_for(live);
}

// Under the usual umask a new folder and new files are the user's alone, in both programs
// (they share this code); a folder that exists keeps its mode, as does a replaced file.
TEST(Safety, NewFoldersAndFilesArePrivate) {
  TempNotesDir dir;
  const mode_t previous = ::umask(022);
  auto mode_of = [](const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 07777u;
  };
  const std::filesystem::path data = dir.folder() / "config" / "Quillo";
  ::setenv("QUILLO_NOTES_DATA_DIR", data.c_str(), 1);
  auto marker = dir.folder() / "paused";
  pid_t writer = testing::spawn_helper({"create", "1", "held"},
                                       {"QUILLO_NOTES_TEST_PAUSE_BEFORE_REPLACE=" + marker.string()});
  ASSERT_GT(writer, 0);
  ASSERT_TRUE(testing::wait_until_exists(marker, std::chrono::seconds(20)));
  EXPECT_EQ(mode_of(dir.folder() / "config"), 0700u);
  EXPECT_EQ(mode_of(data), 0700u);
  EXPECT_EQ(mode_of(data / "notes.json.lock"), 0600u);
  for (const auto& entry : std::filesystem::directory_iterator(data)) {
    if (entry.path().extension() == ".tmp") {
      EXPECT_EQ(mode_of(entry.path()), 0600u) << entry.path();
    }
  }
  ::kill(writer, SIGKILL);
  testing::wait_for(writer);

  ASSERT_TRUE(create_note_record({"t", "c", {}, {}, {}}).ok());
  EXPECT_EQ(mode_of(data / "notes.json"), 0600u);

  const std::filesystem::path shared = dir.folder() / "shared";
  std::filesystem::create_directory(shared);
  ASSERT_EQ(::chmod(shared.c_str(), 0755), 0);
  ::setenv("QUILLO_NOTES_DATA_DIR", shared.c_str(), 1);
  ASSERT_TRUE(save_notes_file({}).ok());
  EXPECT_EQ(mode_of(shared), 0755u);
  EXPECT_EQ(mode_of(shared / "notes.json"), 0600u);
  ::umask(previous);
}

TEST(Safety, ReplacedFileKeepsItsPermissions) {
  TempNotesDir dir;
  ASSERT_TRUE(save_notes_file({}).ok());
  ASSERT_EQ(::chmod(dir.file().c_str(), 0640), 0);
  ASSERT_TRUE(create_note_record({"t", "c", {}, {}, {}}).ok());
  struct stat info {};
  ASSERT_EQ(::stat(dir.file().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
}

// One save's steps as the kernel sees them, traced in a helper process: the new content is
// written to a temporary file, the file is flushed to disk, renamed over notes.json, and then
// the folder is flushed, so that a crash at any point leaves the old or the new file whole.
TEST(Safety, ASaveWritesFlushesRenamesAndFlushesTheFolderInThatOrder) {
  TempNotesDir dir;
  const std::filesystem::path trace = std::filesystem::temp_directory_path() /
                                      ("quillo-save-trace-" + std::to_string(::getpid()));
  const std::string command = "strace -qq -o '" + trace.string() +
                              "' -e trace=openat,write,fsync,fdatasync,close,rename,renameat,renameat2 '" +
                              testing::helper_path() + "' create 1 traced >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << "strace (scripts/setup.sh installs it) and the helper run";
  std::ifstream in(trace);
  const std::regex opened(R"re(^openat\(AT_FDCWD, "([^"]*)", ([A-Z_|]*).*\) = (\d+))re");
  const std::regex on_fd(R"re(^(write|fsync|fdatasync)\((\d+)[,)].* = (\d+))re");
  const std::regex renamed(R"re(^rename(?:at2?)?\((?:AT_FDCWD, )?"([^"]*)", (?:AT_FDCWD, )?"([^"]*)".*\) = 0)re");
  std::map<std::string, std::string> what_fd;  // descriptor -> "temp" or "folder"
  std::string temp;
  std::vector<std::string> steps;
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (std::regex_search(line, m, opened)) {
      const std::string path = m[1];
      if (path.ends_with(".tmp") && m[2].str().find("O_CREAT") != std::string::npos) {
        what_fd[m[3]] = "temp";
        temp = path;
      } else if (m[2].str().find("O_DIRECTORY") != std::string::npos && path == dir.folder().string()) {
        what_fd[m[3]] = "folder";
      } else {
        what_fd.erase(m[3]);
      }
    } else if (std::regex_search(line, m, on_fd) && what_fd.count(m[2])) {
      std::string step = m[1].str() == "write" ? "write" : "sync";
      step += " " + what_fd[m[2]];
      if (steps.empty() || steps.back() != step) steps.push_back(step);
    } else if (std::regex_search(line, m, renamed) && m[1] == temp && m[2] == dir.file().string()) {
      steps.push_back("rename");
    } else if (line.starts_with("close(")) {
      what_fd.erase(line.substr(6, line.find(')') - 6));
    }
  }
  std::filesystem::remove(trace);
  EXPECT_EQ(steps, (std::vector<std::string>{"write temp", "sync temp", "rename", "sync folder"}));
}

// A notes.json that links elsewhere (into a synced folder, say) stays a link, and the file it
// names is the one that changes; the same for a link to a link, and for one to a missing file.
TEST(Safety, LinkedFileIsReplacedWhereItLies) {
  TempNotesDir dir;
  namespace fs = std::filesystem;
  fs::create_directories(dir.folder() / "synced");
  const fs::path target = dir.folder() / "synced" / "notes.json";
  {
    std::ofstream(target) << "[]";
  }
  fs::create_symlink("synced/notes.json", dir.folder() / "via");
  fs::create_symlink("via", dir.file());

  ASSERT_TRUE(create_note_record({"kept", "body", {}, {}, {}}).ok());
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir.file())));
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir.folder() / "via")));
  std::ifstream in(target);
  const std::string stored{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  EXPECT_NE(stored.find("\"kept\""), std::string::npos) << stored;
  EXPECT_EQ(load_all().size(), 1u);

  fs::remove(target);
  ASSERT_TRUE(save_notes_file({}).ok());
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir.file())));
  std::ifstream again(target);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(again), std::istreambuf_iterator<char>()), "[]");
}

// Rewrites right after a read fall within one timestamp tick; the bytes decide.
TEST(Safety, SameSizeRewriteRightAfterAReadIsSeen) {
  TempNotesDir dir;
  for (int round = 0; round < 50; ++round) {
    std::string one = R"([{"id":"a","markdown":")" + std::to_string(100 + round) + R"(","createdAt":1,"updatedAt":2}])";
    std::string two = R"([{"id":"a","markdown":")" + std::to_string(200 + round) + R"(","createdAt":1,"updatedAt":2}])";
    dir.write(one);
    ASSERT_EQ(load_all().at(0).markdown, std::to_string(100 + round));
    dir.write(two);
    ASSERT_EQ(load_all().at(0).markdown, std::to_string(200 + round));
  }
}

// The text of a list in the written form is not kept beside it: the list gives the text again
// when the file is compared, in pieces. A same-size rewrite right after is still seen, whether
// the text was this process's write, another writer's in the written form, or in another form
// (kept as read), and across pieces; an unchanged file gives the list it gave before.
TEST(Safety, RewriteIsSeenAndUnchangedFileServedAgainInEveryForm) {
  auto notes_ending = [](int round) {
    std::vector<Note> notes;
    for (int i = 0; i < 4; ++i) {
      Note note;
      note.id = "n" + std::to_string(i);
      note.markdown = std::string(30'000, 'x') + std::to_string(i == 3 ? 100 + round : 0);
      note.created_at = 1;
      note.updated_at = 2;
      notes.push_back(std::move(note));
    }
    return notes;
  };
  auto compact = [](const std::vector<Note>& notes) {
    std::string text = "[";
    for (const Note& note : notes)
      text += (text.size() > 1 ? "," : "") + std::string(R"({"id":")") + note.id + R"(","markdown":")" + note.markdown +
              R"(","createdAt":1,"updatedAt":2})";
    return text + "]";
  };
  auto written_form = [](const std::vector<Note>& notes) { return notes_file_text(notes).value(); };
  // How the file comes to hold a list, and the same-size text of another list in its form.
  struct Case {
    const char* name;
    std::function<void(const TempNotesDir&, const std::vector<Note>&)> place;
    std::function<std::string(const std::vector<Note>&)> text;
  };
  const Case cases[] = {
      {"written by this process", [](const TempNotesDir&, const std::vector<Note>& notes) { ASSERT_TRUE(save_notes_file(notes)); },
       written_form},
      {"written form, another writer",
       [&](const TempNotesDir& dir, const std::vector<Note>& notes) { dir.write(written_form(notes)); }, written_form},
      {"another form", [&](const TempNotesDir& dir, const std::vector<Note>& notes) { dir.write(compact(notes)); }, compact},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.name);
    TempNotesDir dir;
    for (int round = 0; round < 20; ++round) {
      each.place(dir, notes_ending(round));
      auto first = load_notes_file();
      ASSERT_TRUE(first.ok()) << first.error();
      ASSERT_EQ(first.value()->at(3).markdown, notes_ending(round)[3].markdown);
      EXPECT_EQ(load_notes_file().value().get(), first.value().get());
      const std::string rewrite = each.text(notes_ending(round + 50));
      ASSERT_EQ(rewrite.size(), each.text(notes_ending(round)).size());
      dir.write(rewrite);
      ASSERT_EQ(load_all().at(3).markdown, notes_ending(round + 50)[3].markdown);
    }
  }
}

// A file read after it settled is not kept as text: a later change of its identity is judged
// against the list's written form. Touched without a change, a file in the written form gives
// the list it gave before; one in another form gives the same notes again; a same-size rewrite
// is seen in both.
TEST(Safety, SettledFileTouchedOrRewrittenIsJudgedRightInEitherForm) {
  auto list_with = [](const std::string& markdown) {
    return std::vector<Note>{Note{.id = "a", .markdown = markdown, .created_at = 1, .updated_at = 2}};
  };
  auto compact = [](const std::string& markdown) {
    return R"([{"id":"a","markdown":")" + markdown + R"(","createdAt":1,"updatedAt":2}])";
  };
  auto written_form = [&](const std::string& markdown) { return notes_file_text(list_with(markdown)).value(); };
  struct Case {
    const char* name;
    std::function<std::string(const std::string&)> text;
    bool same_list_when_touched;
  };
  const Case cases[] = {{"written form", written_form, true}, {"another form", compact, false}};
  std::vector<std::unique_ptr<TempNotesDir>> dirs;
  for (const Case& each : cases) {
    dirs.push_back(std::make_unique<TempNotesDir>());
    dirs.back()->write(each.text("one"));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(3200));  // let the timestamps settle
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    const TempNotesDir& dir = *dirs[i];
    ::setenv("QUILLO_NOTES_DATA_DIR", dir.folder().c_str(), 1);
    auto first = load_notes_file();
    ASSERT_TRUE(first.ok()) << first.error();
    ASSERT_EQ(first.value()->at(0).markdown, "one");

    ASSERT_EQ(::utimensat(AT_FDCWD, dir.file().c_str(), nullptr, 0), 0);
    auto touched = load_notes_file();
    ASSERT_TRUE(touched.ok()) << touched.error();
    EXPECT_EQ(touched.value()->at(0).markdown, "one");
    if (cases[i].same_list_when_touched) EXPECT_EQ(touched.value().get(), first.value().get());

    dir.write(cases[i].text("two"));
    EXPECT_EQ(load_all().at(0).markdown, "two");
  }
}

// A reload reads into the memory of the text before when that fits: files growing and shrinking
// across the sizes that get a mapping of their own each read whole, with nothing of the text
// before.
TEST(Safety, ReloadsAcrossSizesReadEachFileWhole) {
  TempNotesDir dir;
  int round = 0;
  for (std::size_t size : {1'500'000u, 1'200'000u, 100u, 3'000'000u, 2'999'000u, 1'000u, 1'100'000u}) {
    SCOPED_TRACE(size);
    const std::string markdown = std::to_string(round++) + std::string(size, 'x');
    dir.write(R"([{"id":"a","markdown":")" + markdown + R"(","createdAt":1,"updatedAt":2}])");
    auto notes = load_all();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].markdown, markdown);
  }
  dir.write("");
  EXPECT_TRUE(load_all().empty());
}

// The parsed list may be served again only while the file is unchanged. A rewrite in place that
// keeps the size and puts the old modification time back still changes the inode's change time.
TEST(Safety, ParsedListIsNeverServedStale) {
  TempNotesDir dir;
  const std::string one = R"([{"id":"a","markdown":"one","createdAt":1,"updatedAt":2}])";
  const std::string two = R"([{"id":"a","markdown":"two","createdAt":1,"updatedAt":2}])";
  dir.write(one);
  struct stat original {};
  ASSERT_EQ(::stat(dir.file().c_str(), &original), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(3200));  // let the timestamps settle
  EXPECT_EQ(load_all().at(0).markdown, "one");
  EXPECT_EQ(load_all().at(0).markdown, "one");

  dir.write(two);
  timespec times[2] = {original.st_atim, original.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, dir.file().c_str(), times, 0), 0);
  struct stat rewritten {};
  ASSERT_EQ(::stat(dir.file().c_str(), &rewritten), 0);
  ASSERT_EQ(rewritten.st_ino, original.st_ino);
  ASSERT_EQ(rewritten.st_size, original.st_size);
  EXPECT_EQ(load_all().at(0).markdown, "two");

  // Same again through the store's own atomic replacement.
  std::this_thread::sleep_for(std::chrono::milliseconds(3200));
  EXPECT_EQ(load_all().at(0).markdown, "two");
  auto notes = parse_notes_json(one);
  ASSERT_TRUE(save_notes_file(*notes).ok());
  EXPECT_EQ(load_all().at(0).markdown, "one");
}

// Right after this process's own write the file is what it wrote: reads that follow take the
// list again from the file's identity alone, as settled reads do, and read none of its bytes
// (traced in a helper process: three writes, each with the read it begins with, then five reads).
TEST(Safety, ReadsRightAfterTheProgramsOwnWriteReadNoBytes) {
  TempNotesDir dir;
  const std::filesystem::path trace = std::filesystem::temp_directory_path() /
                                      ("quillo-read-trace-" + std::to_string(::getpid()));
  const std::string command = "strace -qq -o '" + trace.string() +
                              "' -e trace=openat,read,pread64,close,rename,renameat,renameat2 '" +
                              testing::helper_path() + "' create 3 own 5 >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << "strace (scripts/setup.sh installs it) and the helper run";
  std::ifstream in(trace);
  const std::regex opened(R"re(^openat\(AT_FDCWD, "([^"]*)".*\) = (\d+))re");
  const std::regex read_on(R"re(^(?:read|pread64)\((\d+),.* = (\d+))re");
  const std::regex renamed(R"re(^rename(?:at2?)?\((?:AT_FDCWD, )?"[^"]*", (?:AT_FDCWD, )?"([^"]*)".*\) = 0)re");
  std::set<std::string> notes_fds;
  int renames = 0, opens_after_first_write = 0, bytes_read_after_first_write = 0;
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (std::regex_search(line, m, opened)) {
      if (m[1] == dir.file().string()) {
        notes_fds.insert(m[2]);
        if (renames > 0) ++opens_after_first_write;
      } else {
        notes_fds.erase(m[2]);
      }
    } else if (std::regex_search(line, m, renamed) && m[1] == dir.file().string()) {
      ++renames;
    } else if (std::regex_search(line, m, read_on) && notes_fds.count(m[1]) && renames > 0) {
      bytes_read_after_first_write += std::stoi(m[2]);
    } else if (line.starts_with("close(")) {
      notes_fds.erase(line.substr(6, line.find(')') - 6));
    }
  }
  std::filesystem::remove(trace);
  EXPECT_EQ(renames, 3);
  EXPECT_GE(opens_after_first_write, 7) << "each later write and read opens notes.json";
  EXPECT_EQ(bytes_read_after_first_write, 0);
}

// Another writer that changes the file in place right after this process's own write is seen at
// once, also when it puts the modification time back. Within one timestamp tick such a change
// can leave the identity as it was (kernels with coarse timestamps; recent ones make the change
// time finer once it has been looked at), so the watch is also asked with the identity the file
// had as written: every kind of touch counts, whatever the times say.
TEST(Safety, AnotherWritersChangeRightAfterOurOwnWriteIsSeen) {
  TempNotesDir dir;
  for (int round = 0; round < 100; ++round) {
    SCOPED_TRACE(round);
    const std::string ours = "ours-" + std::to_string(1000 + round);
    ASSERT_TRUE(change_notes_file([&](std::vector<Note>& notes) {
      notes.clear();
      Note note;
      note.id = "a";
      note.markdown = ours;
      note.created_at = 1;
      note.updated_at = 2;
      notes.push_back(std::move(note));
      return Status{};
    }));
    struct stat written {};
    ASSERT_EQ(::stat(dir.file().c_str(), &written), 0);
    std::string text = dir.read();
    const std::size_t at = text.find(ours);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, 4, "them");
    dir.write(text);
    if (round % 2 == 1) {
      timespec times[2] = {written.st_atim, written.st_mtim};
      ASSERT_EQ(::utimensat(AT_FDCWD, dir.file().c_str(), times, 0), 0);
    }
    ASSERT_EQ(load_all().at(0).markdown, "them" + ours.substr(4));
  }

  struct Touch {
    const char* name;
    std::function<void(const std::filesystem::path&)> touch;
  };
  const Touch touches[] = {
      {"same-size rewrite in place", [](const std::filesystem::path& file) {
         std::fstream out(file, std::ios::in | std::ios::out | std::ios::binary);
         out.seekp(1);
         out << ' ';
       }},
      {"truncated and written again", [](const std::filesystem::path& file) {
         std::ofstream out(file, std::ios::binary | std::ios::trunc);
         out << "[]   ";
       }},
      {"times put back", [](const std::filesystem::path& file) {
         timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_NOW}};
         ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
       }},
      {"mode changed", [](const std::filesystem::path& file) { ASSERT_EQ(::chmod(file.c_str(), 0644), 0); }},
      {"replaced by another file", [](const std::filesystem::path& file) {
         const std::filesystem::path other = file.string() + ".other";
         std::ofstream(other, std::ios::binary) << "[]   ";
         std::filesystem::rename(other, file);
       }},
  };
  for (const Touch& each : touches) {
    SCOPED_TRACE(each.name);
    std::unique_ptr<os::WrittenFile> written;
    ASSERT_TRUE(os::replace_file_atomically(
        dir.file(), [](const os::PieceTaker& take) { take("[]   "); return Status{}; }, &written));
    ASSERT_NE(written, nullptr) << "a watch is kept on this file system";
    auto opened = os::open_existing(dir.file());
    ASSERT_TRUE(opened && *opened);
    const auto as_written = (**opened).identity();
    ASSERT_TRUE(as_written);
    EXPECT_TRUE(written->unchanged_as(*as_written));
    each.touch(dir.file());
    EXPECT_FALSE(written->unchanged_as(*as_written));
  }
}

// The revision follows the file's content: the same while it holds the same text, another after
// any writer's change, whoever made it.
TEST(Safety, RevisionChangesWithTheContentAndOnlyWithIt) {
  TempNotesDir dir;
  auto revision = [] {
    auto read = notes_file_revision();
    EXPECT_TRUE(read.ok()) << read.error();
    return read.ok() ? *read : std::string();
  };
  EXPECT_EQ(revision(), "missing");
  const std::string one = R"([{"id":"a","markdown":"one","createdAt":1,"updatedAt":2}])";
  dir.write(one);
  std::string first = revision();
  EXPECT_EQ(revision(), first);
  dir.write(R"([{"id":"a","markdown":"two","createdAt":1,"updatedAt":2}])");
  std::string second = revision();
  EXPECT_NE(second, first);
  ASSERT_TRUE(create_note_record({"t", "c", {}, {}, {}}).ok());
  std::string third = revision();
  EXPECT_NE(third, second);
  pid_t other = testing::spawn_helper({"create", "1", "other"});
  ASSERT_GT(other, 0);
  ASSERT_EQ(testing::wait_for(other), 0);
  EXPECT_NE(revision(), third);
}

// What a notes.json or its lock that is no regular file does: it is refused at once with its
// kind named, and nothing is written in its place.
struct OddFileCase {
  const char* name;
  const char* file;  // "notes.json" or "notes.json.lock"
  const char* kind;  // "fifo", "folder" or "zero" (a link to a device that never ends)
  const char* refusal;
};

class OddFile : public ::testing::TestWithParam<OddFileCase> {};

TEST_P(OddFile, IsRefusedAtOnceWithItsKindNamed) {
  const OddFileCase& c = GetParam();
  TempNotesDir dir;
  if (std::string(c.file) == "notes.json.lock") dir.write("[]");
  const auto path = dir.folder() / c.file;
  const std::string kind = c.kind;
  if (kind == "fifo") {
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  }
  if (kind == "folder") {
    ASSERT_TRUE(std::filesystem::create_directory(path));
  }
  if (kind == "zero") std::filesystem::create_symlink("/dev/zero", path);
  const std::string expected = "Cannot use " + path.string() + ": it is " + c.refusal + ", not a regular file";
  // A write says which file it could not save and that nothing changed.
  const std::string refused_write = "Could not save " + dir.file().string() + ": " + expected + ". Nothing was changed.";

  if (std::string(c.file) == "notes.json") {
    auto listed = list_notes_page({}, {}, {}, {});
    ASSERT_FALSE(listed.ok());
    EXPECT_EQ(listed.error(), expected);
    auto revision = notes_file_revision();
    ASSERT_FALSE(revision.ok());
    EXPECT_EQ(revision.error(), expected);
    Status replaced = save_notes_file({});
    ASSERT_FALSE(replaced.ok());
    EXPECT_EQ(replaced.error(), refused_write);
  }
  // A create reads notes.json before it writes.
  auto created = create_note_record({"t", "c", {}, {}, {}});
  ASSERT_FALSE(created.ok());
  EXPECT_EQ(created.error(), std::string(c.file) == "notes.json" ? expected : refused_write);
  struct stat info {};
  ASSERT_EQ(::lstat(path.c_str(), &info), 0);
  EXPECT_EQ(S_ISREG(info.st_mode), false);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, OddFile,
    ::testing::Values(OddFileCase{"fifo_as_notes_json", "notes.json", "fifo", "a FIFO"},
                      OddFileCase{"folder_as_notes_json", "notes.json", "folder", "a folder"},
                      OddFileCase{"link_to_an_endless_device_as_notes_json", "notes.json", "zero", "a character device"},
                      OddFileCase{"fifo_as_the_lock", "notes.json.lock", "fifo", "a FIFO"}),
    [](const auto& info) { return std::string(info.param.name); });

// A lock another program keeps holding fails the write after a bounded wait instead of holding
// the thread (in the desktop program the one that draws the windows) for as long.
TEST(Safety, ALockHeldByAnotherProgramFailsTheWriteAndLeavesTheFile) {
  TempNotesDir dir;
  const std::string before = R"([{"id":"a","markdown":"one","createdAt":1,"updatedAt":2}])";
  dir.write(before);
  const auto lock = dir.folder() / "notes.json.lock";
  int held = ::open(lock.c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  auto created = create_note_record({"t", "c", {}, {}, {}});
  ::close(held);
  ASSERT_FALSE(created.ok());
  EXPECT_EQ(created.error(), "Could not save " + dir.file().string() + ": Another program holds " + lock.string() +
                                " and did not let go of it within 3 seconds. Nothing was changed.");
  EXPECT_EQ(dir.read(), before);
  EXPECT_TRUE(create_note_record({"t", "c", {}, {}, {}}).ok());
}

}  // namespace
}  // namespace quillo::notes_file
