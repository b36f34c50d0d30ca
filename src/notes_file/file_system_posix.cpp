#include <fcntl.h>
#include <signal.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <linux/magic.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <csignal>
#include <limits>
#include <optional>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <system_error>
#include <vector>

#include "notes_file/file_system.h"
#include "notes_file/temp_files.h"

namespace quillo::notes_file::os {
namespace {

// Longer than the coarsest timestamp granularity of the file systems in use (2 s on FAT).
constexpr std::int64_t kSettledAfterNs = 3'000'000'000;

Error os_error(int code) { return err(std::system_category().message(code)); }

std::int64_t to_ns(const timespec& time) {
  return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

Status write_all(int fd, std::string_view content) {
  while (!content.empty()) {
    ssize_t written = ::write(fd, content.data(), content.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return os_error(errno);
    }
    content.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

// Makes the rename itself durable. Best effort: the replacement has happened either way, and
// should the flush not reach the disk a crash leaves the old, whole file.
void sync_folder(const std::filesystem::path& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

const char* kind_of(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISDIR(mode)) return "a folder";
  return "not a file";
}

// Opens without waiting (a FIFO with no writer would hold open() or read() for ever, a device
// may never end) and keeps the descriptor only when it names a regular file.
Result<int> open_regular(const std::filesystem::path& path, int flags, mode_t mode = 0) {
  int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
  if (fd < 0) return os_error(errno);
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    int code = errno;
    ::close(fd);
    return os_error(code);
  }
  if (!S_ISREG(info.st_mode)) {
    ::close(fd);
    return detail::not_a_regular_file(path, kind_of(info.st_mode));
  }
  return fd;
}

// A process that cannot be signalled for want of permission runs all the same.
bool process_is_running(std::uint64_t pid) {
  if (pid == 0 || pid > static_cast<std::uint64_t>(std::numeric_limits<pid_t>::max())) return false;
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

// Creates a temporary file of our own beside the target, readable by its owner alone (a file it
// replaces passes its own mode on afterwards).
Result<std::pair<int, std::filesystem::path>> create_temp_beside(const std::filesystem::path& target) {
  std::filesystem::path folder = target.parent_path();
  while (true) {
    std::string name = detail::next_temp_name(target, static_cast<std::uint64_t>(::getpid()));
    std::filesystem::path temp = folder / name;
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) return std::pair{fd, temp};
    if (errno != EEXIST) return os_error(errno);
  }
}

FileIdentity identity_of(const struct stat& info) {
  return FileIdentity{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
                      static_cast<std::uint64_t>(info.st_size), to_ns(info.st_mtim), to_ns(info.st_ctim)};
}

// File systems on which every change of a file is made by this machine's kernel, so that a watch
// sees it; on a network file system another machine's change would pass it by.
bool changes_are_all_local(const std::filesystem::path& folder) {
  struct statfs info {};
  if (::statfs(folder.c_str(), &info) != 0) return false;
  switch (static_cast<unsigned long>(info.f_type)) {
    case EXT4_SUPER_MAGIC:  // also ext2 and ext3
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case F2FS_SUPER_MAGIC:
      return true;
    default:
      return false;
  }
}

// Watches the written file, still under its temporary name and with our last write done, for
// anything that touches it from now on.
std::optional<UniqueFd> watch_written(const std::filesystem::path& temp) {
  if (!changes_are_all_local(temp.parent_path().empty() ? std::filesystem::path(".") : temp.parent_path()))
    return std::nullopt;
  UniqueFd watch(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (watch.get() < 0) return std::nullopt;
  if (::inotify_add_watch(watch.get(), temp.c_str(), IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_DELETE_SELF) < 0)
    return std::nullopt;
  return watch;
}

}  // namespace

bool WrittenFile::unchanged_as(const FileIdentity& seen) {
  // Any event at all (a queue overflow too) means the file was touched.
  alignas(inotify_event) char events[4096];
  while (!touched_) {
    ssize_t count = ::read(watch_.get(), events, sizeof events);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0 && errno == EAGAIN) break;  // nothing waiting
    touched_ = true;  // an event, or a watch that can no longer tell
  }
  return !touched_ && seen == identity_;
}

std::optional<std::filesystem::path> environment_path(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::filesystem::path(value);
}

std::optional<std::filesystem::path> roaming_app_data_dir() {
  // The base-directory convention ignores relative values.
  if (auto config = environment_path("XDG_CONFIG_HOME"); config && config->is_absolute()) return config;
  if (auto home = environment_path("HOME")) return *home / ".config";
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && *found->pw_dir != '\0')
    return std::filesystem::path(found->pw_dir) / ".config";
  return std::nullopt;
}

bool identity_is_settled(const FileIdentity& identity) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  std::int64_t newest = std::max(identity.modified_ns, identity.changed_ns);
  return to_ns(now) - newest > kSettledAfterNs;
}

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) ::close(fd_);
}

Result<FileIdentity> OpenedFile::identity() const {
  struct stat info {};
  if (::fstat(fd_.get(), &info) != 0) return os_error(errno);
  return identity_of(info);
}

namespace {

// Files from this size on get a mapping of their own, aligned to and rounded up to huge pages.
constexpr std::size_t kHugePage = 2 * 1024 * 1024;
constexpr std::size_t kOwnMappingFrom = kHugePage / 2;

char* map_huge_pages(std::size_t bytes) {
  // Mapped with one huge page to spare, so that an aligned stretch fits; the rest is given back.
  const std::size_t reserved = bytes + kHugePage;
  void* raw = ::mmap(nullptr, reserved, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) throw std::bad_alloc();
  auto start = reinterpret_cast<std::uintptr_t>(raw);
  auto aligned = (start + kHugePage - 1) & ~(kHugePage - 1);
  if (aligned > start) ::munmap(raw, aligned - start);
  if (std::size_t tail = start + reserved - (aligned + bytes); tail > 0)
    ::munmap(reinterpret_cast<void*>(aligned + bytes), tail);
  ::madvise(reinterpret_cast<void*>(aligned), bytes, MADV_HUGEPAGE);  // a hint; refused is fine
  return reinterpret_cast<char*>(aligned);
}

void release(char* data, std::size_t capacity, bool mapped) {
  if (mapped)
    ::munmap(data, capacity);
  else
    delete[] data;
}

}  // namespace

FileBytes::~FileBytes() {
  if (data_) release(data_, capacity_, mapped_);
}

void FileBytes::reserve(std::size_t capacity) {
  if (capacity <= capacity_) return;
  const bool mapped = capacity >= kOwnMappingFrom;
  if (mapped) capacity = (capacity + kHugePage - 1) & ~(kHugePage - 1);
  char* data = mapped ? map_huge_pages(capacity) : new char[capacity];
  if (size_ > 0) std::memcpy(data, data_, size_);
  if (data_) release(data_, capacity_, mapped_);
  data_ = data;
  capacity_ = capacity;
  mapped_ = mapped;
}

Result<FileBytes> OpenedFile::read_bytes(FileBytes spare) const {
  // Read straight into the buffer, sized from the file with room to see the end.
  struct stat info {};
  std::size_t expected = ::fstat(fd_.get(), &info) == 0 && info.st_size > 0 ? static_cast<std::size_t>(info.st_size) : 0;
  FileBytes bytes = spare.capacity() / 2 <= expected + 1 ? std::move(spare) : FileBytes();
  bytes.set_size(0);
  bytes.reserve(expected + 1);
  std::size_t length = 0;
  while (true) {
    if (length == bytes.capacity()) bytes.reserve(bytes.capacity() * 2);
    ssize_t count = ::pread(fd_.get(), bytes.data() + length, bytes.capacity() - length, static_cast<off_t>(length));
    if (count < 0) {
      if (errno == EINTR) continue;
      return os_error(errno);
    }
    if (count == 0) break;
    length += static_cast<std::size_t>(count);
    bytes.set_size(length);
  }
  return bytes;
}

Result<std::string> OpenedFile::read_all() const {
  auto bytes = read_bytes();
  if (!bytes) return std::move(bytes).take_error();
  return std::string(bytes->view());
}

Result<bool> OpenedFile::content_equals(const ContentPieces& expected) const {
  // Below the size the allocator maps on its own, so that a comparison faults in no fresh pages.
  std::vector<char> buffer(64 * 1024);
  return contents_equal(expected, buffer, [this](char* into, std::size_t size, std::uint64_t offset) -> Result<std::size_t> {
    while (true) {
      ssize_t count = ::pread(fd_.get(), into, size, static_cast<off_t>(offset));
      if (count >= 0) return static_cast<std::size_t>(count);
      if (errno != EINTR) return os_error(errno);
    }
  });
}

Result<std::optional<OpenedFile>> open_existing(const std::filesystem::path& path) {
  auto fd = open_regular(path, O_RDONLY);
  if (fd) return std::optional<OpenedFile>(std::in_place, UniqueFd(*fd));
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::optional<OpenedFile>();
  return std::move(fd).take_error();
}

// The lock is waited for with a blocking flock on a thread of its own: the kernel wakes a
// blocked writer the moment the holder lets go, where a writer that polls loses every time to a
// holder that takes the lock again at once. The caller waits kLockWaitMs for it; a wait given up
// leaves the thread to let go of the lock when it comes (it holds the same open file).
Result<ExclusiveLock> lock_exclusive(const std::filesystem::path& lock_path, LockWait lock_wait, bool* held_elsewhere) {
  auto opened = open_regular(lock_path, O_RDWR | O_CREAT, 0600);
  if (!opened) return std::move(opened).take_error();
  UniqueFd fd(*opened);
  while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return os_error(errno);
    if (lock_wait == LockWait::None) {
      if (held_elsewhere) *held_elsewhere = true;
      return detail::lock_held_elsewhere(lock_path, 0);
    }
    struct Wait {
      std::mutex mutex;
      std::condition_variable done_changed;
      bool done = false;
      bool abandoned = false;
      int error = 0;
    };
    int waiter_fd = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, 0);
    if (waiter_fd < 0) return os_error(errno);
    auto wait = std::make_shared<Wait>();
    std::thread([wait, waiter_fd] {
      int error = 0;
      while (::flock(waiter_fd, LOCK_EX) != 0) {
        if (errno == EINTR) continue;
        error = errno;
        break;
      }
      std::lock_guard lock(wait->mutex);
      if (wait->abandoned && error == 0) (void)::flock(waiter_fd, LOCK_UN);
      ::close(waiter_fd);
      wait->done = true;
      wait->error = error;
      wait->done_changed.notify_all();
    }).detach();
    std::unique_lock lock(wait->mutex);
    if (!wait->done_changed.wait_for(lock, std::chrono::milliseconds(detail::kLockWaitMs), [&] { return wait->done; })) {
      wait->abandoned = true;
      if (held_elsewhere) *held_elsewhere = true;
      return detail::lock_held_elsewhere(lock_path);
    }
    if (wait->error != 0) return os_error(wait->error);
    break;
  }
  return ExclusiveLock(std::move(fd));
}

Status replace_file_atomically(const std::filesystem::path& path, std::string_view content) {
  return replace_file_atomically(path, [content](const PieceTaker& take) -> Status {
    take(content);
    return {};
  });
}

Status replace_file_atomically(const std::filesystem::path& path, const ContentPieces& content,
                               std::unique_ptr<WrittenFile>* written_file) {
  if (written_file) written_file->reset();
  auto resolved = detail::follow_links(path);
  if (!resolved) return std::move(resolved).take_error();
  const std::filesystem::path& target = *resolved;
  // Only a regular file is replaced, and it keeps its permissions.
  struct stat existing {};
  bool exists = ::stat(target.c_str(), &existing) == 0;
  if (exists && !S_ISREG(existing.st_mode)) return detail::not_a_regular_file(path, kind_of(existing.st_mode));
  auto created = create_temp_beside(target);
  if (!created) return std::move(created).take_error();
  int fd = created->first;
  std::filesystem::path temp = created->second;
  auto give_up = [&](Error error) -> Status {
    if (fd >= 0) ::close(fd);
    ::unlink(temp.c_str());
    return error;
  };
  if (exists) (void)::fchmod(fd, existing.st_mode & 07777);
  Status written;
  Status given = content([&](std::string_view piece) { return (written = write_all(fd, piece)).ok(); });
  if (!written) return give_up(std::move(written).take_error());
  if (!given) return give_up(std::move(given).take_error());
  if (::fsync(fd) != 0) return give_up(os_error(errno));
  int closed = ::close(fd);
  fd = -1;
  if (closed != 0) return give_up(os_error(errno));
  std::optional<UniqueFd> watch = written_file ? watch_written(temp) : std::nullopt;
  struct stat before_rename {};
  if (watch && ::stat(temp.c_str(), &before_rename) != 0) watch.reset();
  detail::run_before_replace_hook();
  if (::rename(temp.c_str(), target.c_str()) != 0) return give_up(os_error(errno));
  std::filesystem::path folder = target.parent_path();
  sync_folder(folder.empty() ? std::filesystem::path(".") : folder);
  // The rename moves the change time on; the file is still ours when the path shows our inode
  // with the size and modification time we left (another writer's rename since shows another).
  struct stat after_rename {};
  if (watch && ::stat(target.c_str(), &after_rename) == 0 && after_rename.st_dev == before_rename.st_dev &&
      after_rename.st_ino == before_rename.st_ino && after_rename.st_size == before_rename.st_size &&
      to_ns(after_rename.st_mtim) == to_ns(before_rename.st_mtim))
    *written_file = std::make_unique<WrittenFile>(identity_of(after_rename), std::move(*watch));
  return {};
}

Status create_private_folders(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> missing;  // innermost first
  for (std::filesystem::path level = folder; !level.empty(); level = level.parent_path()) {
    struct stat info {};
    if (::stat(level.c_str(), &info) == 0) {
      if (!S_ISDIR(info.st_mode)) return os_error(ENOTDIR);
      break;
    }
    if (errno != ENOENT) return os_error(errno);
    missing.push_back(level);
    if (level == level.parent_path()) break;
  }
  for (auto level = missing.rbegin(); level != missing.rend(); ++level)
    if (::mkdir(level->c_str(), 0700) != 0 && errno != EEXIST) return os_error(errno);
  return {};
}

void remove_stale_temp_files(const std::filesystem::path& path) {
  detail::remove_temp_files_of_ended_writers(path, process_is_running);
}

}  // namespace quillo::notes_file::os
