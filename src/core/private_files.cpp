/*
 * Creates folders for the user alone, strips other users' access from an existing tree, and
 * narrows the process's file mask. The tree walk works on open descriptors and names relative to
 * them, so a path swapped during the walk does not lead it elsewhere. Failures are collected in
 * one Walk passed down the recursion. The mask in force before the first restriction is shared
 * through an atomic.
 */
#include "core/private_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace quillo::core {

namespace {

constexpr mode_t kNotForOthers = S_IRWXG | S_IRWXO;

// -1 means that no mask has been recorded yet; a real mask is never negative.
std::atomic<int> user_mask{-1};

Error failed(const std::filesystem::path& path, int code) { return err(path.string() + ": " + std::strerror(code)); }

struct Walk {
  Status first_failure;
  void fail(const std::filesystem::path& path, int code) {
    // A Status is true while it holds no error, so later failures do not replace the first.
    if (first_failure) first_failure = failed(path, code);
  }
};

// The open folder `dir` (at `path`) and everything below it.
void make_folder_private(int dir, const std::filesystem::path& path, Walk& walk) {
  struct stat info {};
  if (::fstat(dir, &info) != 0) return walk.fail(path, errno);
  if (info.st_uid != ::geteuid()) return;
  // The mask 07777 drops the file type bits and keeps the special ones: 0755 becomes 0700. When
  // the change fails, the contents are still visited.
  if ((info.st_mode & kNotForOthers) != 0 && ::fchmod(dir, info.st_mode & 07777 & ~kNotForOthers) != 0) walk.fail(path, errno);

  // fdopendir takes over the descriptor it is given and closedir closes it. The duplicate keeps
  // `dir` open for the relative calls below and for the caller to close.
  int listing_fd = ::dup(dir);
  if (listing_fd < 0) return walk.fail(path, errno);
  DIR* listing = ::fdopendir(listing_fd);
  if (!listing) {
    walk.fail(path, errno);
    ::close(listing_fd);
    return;
  }
  // Collecting the names first lets the listing close before the recursion, so it holds no
  // descriptor open at deeper levels.
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(listing)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(std::move(name));
  }
  ::closedir(listing);

  for (const std::string& name : names) {
    const std::filesystem::path entry_path = path / name;
    struct stat entry {};
    if (::fstatat(dir, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) {
      // An entry that vanished since the listing needs no change and is no failure.
      if (errno != ENOENT) walk.fail(entry_path, errno);
      continue;
    }
    if (entry.st_uid != ::geteuid()) continue;
    if (S_ISDIR(entry.st_mode)) {
      // A link put in the folder's place since the check above makes this open fail.
      int child = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (child < 0) {
        if (errno != ENOENT) walk.fail(entry_path, errno);
        continue;
      }
      make_folder_private(child, entry_path, walk);
      ::close(child);
    } else if (S_ISREG(entry.st_mode) && (entry.st_mode & kNotForOthers) != 0) {
      // Never through a link: one put in the file's place meanwhile is refused.
      if (::fchmodat(dir, name.c_str(), entry.st_mode & 07777 & ~kNotForOthers, AT_SYMLINK_NOFOLLOW) != 0 && errno != ENOENT)
        walk.fail(entry_path, errno);
    }
  }
}

}  // namespace

Status create_private_folders(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> missing;  // innermost first
  // Climbs until a folder exists: for /a/b/c with only /a present, `missing` holds /a/b/c, then
  // /a/b. A relative path ends the climb at its empty parent.
  for (std::filesystem::path level = folder; !level.empty(); level = level.parent_path()) {
    struct stat info {};
    if (::stat(level.c_str(), &info) == 0) {
      if (!S_ISDIR(info.st_mode)) return failed(level, ENOTDIR);
      break;
    }
    if (errno != ENOENT) return failed(level, errno);
    missing.push_back(level);
    // The root is its own parent, so without this stop the loop would not end.
    if (level == level.parent_path()) break;
  }
  // Outermost first, since mkdir needs the parent to exist. EEXIST is accepted because another
  // process may have made the level meanwhile.
  for (auto level = missing.rbegin(); level != missing.rend(); ++level)
    if (::mkdir(level->c_str(), 0700) != 0 && errno != EEXIST) return failed(*level, errno);
  return ok_status();
}

Status make_tree_private(const std::filesystem::path& root) {
  int dir = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return failed(root, errno);
  Walk walk;
  make_folder_private(dir, root, walk);
  ::close(dir);
  return walk.first_failure;
}

void restrict_new_files() {
  const mode_t previous = ::umask(S_IRWXG | S_IRWXO);
  int expected = -1;
  // Only the first call stores its mask; a later one would read back the restricted mask and lose
  // the user's.
  user_mask.compare_exchange_strong(expected, static_cast<int>(previous));
}

mode_t user_file_mask() {
  const int kept = user_mask.load();
  if (kept >= 0) return static_cast<mode_t>(kept);
  // The mask can be read only by setting it, so it is put back right away.
  const mode_t current = ::umask(0);
  ::umask(current);
  return current;
}

}  // namespace quillo::core
