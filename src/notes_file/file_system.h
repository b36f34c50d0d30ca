// What the notes file needs of the operating system: the roaming application-data folder, an
// exclusive lock between processes, reading a file together with its identity, and replacing a
// file atomically. Two forms: POSIX (flock, rename; file_system_posix.cpp) and Windows
// (LockFileEx, MoveFileExW; file_system_win32.cpp).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "core/result.h"

namespace quillo::notes_file::os {

// The value of an environment variable taken as a path as it stands (on Windows read as UTF-16,
// so any folder name survives), or nothing when it is unset or empty.
std::optional<std::filesystem::path> environment_path(const char* name);

// The user's roaming application-data folder, or nothing when it cannot be found.
std::optional<std::filesystem::path> roaming_app_data_dir();

// What the file system reports about one version of a file's content. A file replaced by rename
// is a new inode, but inode numbers are reused, so the times matter as much as the number.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t modified_ns = 0;
  std::int64_t changed_ns = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// True when both times lie far enough in the past that any later change of the file must carry
// a different time, whatever the file system's timestamp granularity.
bool identity_is_settled(const FileIdentity& identity);

// Owns one open file descriptor (a C runtime descriptor on Windows) and closes it once.
class UniqueFd {
 public:
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  UniqueFd& operator=(UniqueFd&&) = delete;
  ~UniqueFd();
  int get() const { return fd_; }

 private:
  int fd_;
};

// The bytes of a whole file, owned. Large files are held in memory mapped for them alone, in
// huge pages where the system offers them: a first read of a notes.json of tens of megabytes
// then costs a few page faults instead of thousands, and the memory goes back to the system as
// soon as the bytes are let go.
class FileBytes {
 public:
  FileBytes() = default;
  FileBytes(FileBytes&& other) noexcept { swap(other); }
  FileBytes& operator=(FileBytes&& other) noexcept {
    FileBytes taken(std::move(other));
    swap(taken);
    return *this;
  }
  ~FileBytes();

  std::string_view view() const { return {data_, size_}; }

  // Room for at least `capacity` bytes, keeping the first size() of them.
  void reserve(std::size_t capacity);
  char* data() { return data_; }
  std::size_t capacity() const { return capacity_; }
  void set_size(std::size_t size) { size_ = size; }

 private:
  void swap(FileBytes& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
    std::swap(mapped_, other.mapped_);
  }
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  bool mapped_ = false;
};

// A content made in pieces, for one too large to be made whole without need: `give` hands each
// piece in order to `take`, and stops once take returns false. An error from give stops the
// replace or the comparison that asked for the content.
using PieceTaker = std::function<bool(std::string_view)>;
using ContentPieces = std::function<Status(const PieceTaker& take)>;

// Reads up to `size` bytes at `offset` into `into`: how many it read, 0 at the end of the file.
using PositionedRead = std::function<Result<std::size_t>(char* into, std::size_t size, std::uint64_t offset)>;

// Whether the bytes `read` gives, read block by block into `buffer`, are the pieces and nothing
// more; stops at the first difference. What each platform's OpenedFile::content_equals runs.
Result<bool> contents_equal(const ContentPieces& expected, std::span<char> buffer, const PositionedRead& read);

// A file opened for reading: its identity and its content come from the same open file, even
// when another process replaces the path meanwhile.
class OpenedFile {
 public:
  explicit OpenedFile(UniqueFd fd) : fd_(std::move(fd)) {}

  Result<FileIdentity> identity() const;
  Result<std::string> read_all() const;
  // The whole content. It goes into the memory of `spare` (whose bytes are dropped) when that
  // holds it and is not more than twice the size needed: a reload after a change then faults in
  // no fresh pages.
  Result<FileBytes> read_bytes(FileBytes spare = {}) const;
  // Whether the whole content equals `expected`, read in pieces and stopping at a difference.
  Result<bool> content_equals(std::string_view expected) const;
  Result<bool> content_equals(const ContentPieces& expected) const;

 private:
  UniqueFd fd_;
};

// Opens an existing file; nothing when it does not exist or whether it exists cannot be told.
Result<std::optional<OpenedFile>> open_existing(const std::filesystem::path& path);

// Held while it lives; released also when the process dies.
class ExclusiveLock {
 public:
  explicit ExclusiveLock(UniqueFd fd) : fd_(std::move(fd)) {}

 private:
  UniqueFd fd_;  // closing it releases the lock
};

// Creates the folder and its missing ancestors, each readable by the user alone; folders that
// exist are left as they are. (On Windows the user's profile folders are private already.)
Status create_private_folders(const std::filesystem::path& folder);

// How a writer meets a lock another program holds: it waits a bounded time for it, or it gives
// up at once (a caller that keeps what it would write and tries again later).
enum class LockWait { Bounded, None };

// Takes the exclusive lock on this lock file, creating the file when missing (readable by the
// user alone). When another program holds it (past the wait), the error says so and
// *held_elsewhere, when given, is set.
Result<ExclusiveLock> lock_exclusive(const std::filesystem::path& lock_path, LockWait wait = LockWait::Bounded,
                                     bool* held_elsewhere = nullptr);

// The file a replace put in place, as this process left it. While the path shows this identity
// and nothing has touched the file since, it holds exactly the bytes written, and a read need not
// look at them, however recent the write: timestamps alone cannot tell a rewrite within the same
// tick, but the watch on the file itself (set before the rename, so that it misses no change
// after our last write) sees every write, truncation and change of times or links. Made only on
// file systems whose every change goes through this machine's kernel, and only on Linux.
class WrittenFile {
 public:
  WrittenFile(FileIdentity identity, UniqueFd watch) : identity_(identity), watch_(std::move(watch)) {}
  // Whether the file the path shows with this identity is still the one written, untouched.
  bool unchanged_as(const FileIdentity& seen);

 private:
  FileIdentity identity_;
  UniqueFd watch_;
  bool touched_ = false;
};

// Writes the content to a new file in the target's folder (mode 0600, or the mode of the file
// it replaces), flushes it to disk, renames it over
// the target and flushes the folder. A crash at any moment leaves the old or the new file. A
// target that is a symbolic link stays one: the file it leads to is the one replaced.
// With `written`, it is given the written file's watch where one can be kept (else null).
Status replace_file_atomically(const std::filesystem::path& target, std::string_view content);
Status replace_file_atomically(const std::filesystem::path& target, const ContentPieces& content,
                               std::unique_ptr<WrittenFile>* written = nullptr);

// Removes the temporary files that replace_file_atomically left beside this target in processes
// that no longer run (killed between the write and the rename); those of running processes
// stay. Call it under the lock that every writer of the target holds across its replace.
void remove_stale_temp_files(const std::filesystem::path& target);

// Test seam: runs once the new content is on disk in its temporary file, before the rename.
void set_before_replace_hook(std::function<void()> hook);

}  // namespace quillo::notes_file::os
