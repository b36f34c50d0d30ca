// Shared by the notes tests: a notes data folder of its own per test, and child processes.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "notes_file/note.h"

extern char** environ;

namespace quillo::notes_file::testing {

// A fresh folder that QUILLO_NOTES_DATA_DIR points at while the object lives.
class TempNotesDir {
 public:
  TempNotesDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quillo-notes-XXXXXX").string();
    folder_ = ::mkdtemp(pattern.data());
    ::setenv("QUILLO_NOTES_DATA_DIR", folder_.c_str(), 1);
  }
  ~TempNotesDir() {
    ::unsetenv("QUILLO_NOTES_DATA_DIR");
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  TempNotesDir(const TempNotesDir&) = delete;
  TempNotesDir& operator=(const TempNotesDir&) = delete;

  const std::filesystem::path& folder() const { return folder_; }
  std::filesystem::path file() const { return folder_ / "notes.json"; }

  void write(const std::string& text) const {
    std::ofstream out(file(), std::ios::binary | std::ios::trunc);
    out << text;
  }
  std::string read() const {
    std::ifstream in(file(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

 private:
  std::filesystem::path folder_;
};

#ifdef NOTES_STORE_HELPER
// The helper program built beside the tests.
inline std::string helper_path() { return NOTES_STORE_HELPER; }

// Starts the helper with these arguments and the test's environment plus `extra` entries.
inline pid_t spawn_helper(const std::vector<std::string>& args, const std::vector<std::string>& extra = {},
                          const std::string& stdout_path = "/dev/null") {
  std::vector<std::string> arguments{helper_path()};
  arguments.insert(arguments.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> environment(extra);
  for (char** e = environ; *e; ++e) environment.emplace_back(*e);
  std::vector<char*> envp;
  for (auto& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = -1;
  int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return spawned == 0 ? pid : -1;
}
#endif

// The exit status, or -1 when the child did not exit normally.
inline int wait_for(pid_t pid) {
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline bool wait_until(const std::function<bool()>& condition, std::chrono::seconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return condition();
}

inline bool wait_until_exists(const std::filesystem::path& path, std::chrono::seconds limit) {
  return wait_until([&] { return std::filesystem::exists(path); }, limit);
}

// A note with the fields the list and search look at; the rest stays empty.
inline Note make_note(std::string id, std::uint64_t updated_at, std::string markdown = "",
                      std::optional<std::string> title = std::nullopt) {
  Note note;
  note.id = std::move(id);
  note.markdown = std::move(markdown);
  note.title = std::move(title);
  note.created_at = updated_at;
  note.updated_at = updated_at;
  return note;
}

}  // namespace quillo::notes_file::testing
