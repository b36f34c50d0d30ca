// Files for the user alone, on real folders and files of a temporary tree.
#include "core/private_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace quillo::core {
namespace {

namespace fs = std::filesystem;

// lstat describes a link itself instead of its target, so a mode read here belongs to the named
// entry. The mask drops the file type and keeps the permission, set-id and sticky bits.
mode_t mode_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

class PrivateFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/quillo-private-test.XXXXXX";
    // mkdtemp writes the chosen name over the X's, which is why the pattern is a writable array
    // and not a string literal.
    folder_ = mkdtemp(pattern);
    // The mask belongs to the whole process. A fixed 022 makes the modes independent of the
    // caller's shell, and the old value is kept for TearDown.
    previous_mask_ = ::umask(022);
  }
  void TearDown() override {
    ::umask(previous_mask_);
    // With an error_code, remove_all reports a failure instead of throwing out of TearDown.
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }
  void make_file(const fs::path& path, mode_t mode) {
    // The unnamed stream closes at the end of this statement, so the data is written before chmod
    // may take the write permission away, as with 0444.
    std::ofstream(path) << "data";
    // chmod sets the mode exactly, whereas a mode given at creation is cut by the mask: 0666 under
    // 022 would give 0644.
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
  }
  // Only the last folder gets the given mode; parents created on the way have the default under
  // the mask, 0755 with 022.
  void make_folder(const fs::path& path, mode_t mode) {
    fs::create_directories(path);
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
  }

  fs::path folder_;
  mode_t previous_mask_ = 0;
};

// The rule behind the expected table is that the bits of group and others go and the owner's stay:
// 0444 becomes 0400, and 0755 on a script becomes 0700.
TEST_F(PrivateFilesTest, AnOldProfileTreeBecomesTheUsersAloneAndNothingOutsideIsTouched) {
  const fs::path root = folder_ / "com.quillo.desktop";
  const fs::path outside = folder_ / "outside.txt";
  make_folder(root, 0755);
  make_folder(root / "storage" / "origin" / "LocalStorage", 0755);
  make_folder(root / "odd", 0711);
  make_file(outside, 0644);
  make_file(root / "storage" / "origin" / "LocalStorage" / "localstorage.sqlite3", 0644);
  make_file(root / "storage" / "salt", 0600);
  make_file(root / "shared.json", 0666);
  make_file(root / "read-only", 0444);
  make_file(root / "odd" / "run.sh", 0755);
  fs::create_symlink(outside, root / "link-to-outside");
  fs::create_directory_symlink(folder_, root / "link-to-folder");
  ASSERT_EQ(::mkfifo((root / "pipe").c_str(), 0644), 0);
  // mkdtemp creates its folder with 0700. Opening it to 0755 makes a change visible if the walk
  // followed link-to-folder.
  ASSERT_EQ(::chmod(folder_.c_str(), 0755), 0);

  ASSERT_TRUE(make_tree_private(root));

  const std::map<fs::path, mode_t> expected = {
      {root, 0700},
      {root / "storage", 0700},
      {root / "storage" / "origin" / "LocalStorage", 0700},
      {root / "storage" / "origin" / "LocalStorage" / "localstorage.sqlite3", 0600},
      {root / "storage" / "salt", 0600},
      {root / "shared.json", 0600},
      {root / "read-only", 0400},
      {root / "odd", 0700},
      {root / "odd" / "run.sh", 0700},
      // Not regular files or folders: a pipe keeps its mode, and links are not followed.
      {root / "pipe", 0644},
      {outside, 0644},
      {folder_, 0755},
  };
  for (const auto& [path, mode] : expected) EXPECT_EQ(mode_of(path), mode) << path;
}

// The root is resolved when it is a link, unlike the links found inside a tree, which the walk
// leaves alone.
TEST_F(PrivateFilesTest, ARootGivenAsALinkIsTheFolderItNames) {
  make_folder(folder_ / "real", 0755);
  make_file(folder_ / "real" / "cache", 0644);
  fs::create_directory_symlink(folder_ / "real", folder_ / "linked");
  ASSERT_TRUE(make_tree_private(folder_ / "linked"));
  EXPECT_EQ(mode_of(folder_ / "real"), 0700u);
  EXPECT_EQ(mode_of(folder_ / "real" / "cache"), 0600u);
}

TEST_F(PrivateFilesTest, EntriesOfAnotherOwnerAreLeftAsTheyAre) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another owner";
  make_folder(folder_ / "tree" / "theirs", 0755);
  make_file(folder_ / "tree" / "theirs.txt", 0644);
  // This file keeps the test's own owner inside a folder given away below, so its unchanged 0644
  // shows that the walk does not descend into another owner's folder.
  make_file(folder_ / "tree" / "theirs" / "inside.txt", 0644);
  ASSERT_EQ(::chown((folder_ / "tree" / "theirs.txt").c_str(), 65534, 65534), 0);
  ASSERT_EQ(::chown((folder_ / "tree" / "theirs").c_str(), 65534, 65534), 0);
  ASSERT_TRUE(make_tree_private(folder_ / "tree"));
  EXPECT_EQ(mode_of(folder_ / "tree"), 0700u);
  EXPECT_EQ(mode_of(folder_ / "tree" / "theirs.txt"), 0644u);
  EXPECT_EQ(mode_of(folder_ / "tree" / "theirs"), 0755u);
  EXPECT_EQ(mode_of(folder_ / "tree" / "theirs" / "inside.txt"), 0644u);
}

TEST_F(PrivateFilesTest, AMissingRootIsReportedWithTheSystemsText) {
  Status made = make_tree_private(folder_ / "missing");
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error(), (folder_ / "missing").string() + ": No such file or directory");
}

// The private mode goes to each folder the call creates, not just the last: both
// com.quillo.desktop and inner get 0700, while share keeps 0755.
TEST_F(PrivateFilesTest, MissingFoldersAreCreatedForTheUserAloneAndExistingOnesKeepTheirMode) {
  make_folder(folder_ / "share", 0755);
  ASSERT_TRUE(create_private_folders(folder_ / "share" / "com.quillo.desktop" / "inner"));
  EXPECT_EQ(mode_of(folder_ / "share"), 0755u);
  EXPECT_EQ(mode_of(folder_ / "share" / "com.quillo.desktop"), 0700u);
  EXPECT_EQ(mode_of(folder_ / "share" / "com.quillo.desktop" / "inner"), 0700u);
  EXPECT_TRUE(create_private_folders(folder_ / "share" / "com.quillo.desktop"));

  make_file(folder_ / "plain", 0644);
  // A plain file stands where a folder is needed. The error names the whole requested path, not
  // the file in the way.
  Status refused = create_private_folders(folder_ / "plain" / "below");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), (folder_ / "plain" / "below").string() + ": Not a directory");
}

TEST_F(PrivateFilesTest, AfterRestrictingNewFilesAreTheUsersAloneAndTheUsersMaskIsKept) {
  restrict_new_files();
  const fs::path made = folder_ / "new-file";
  // The request is as wide as a program can make it, so the 0600 found below comes from the
  // process mask alone.
  int fd = ::open(made.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  ASSERT_GE(fd, 0);
  ::close(fd);
  ASSERT_EQ(::mkdir((folder_ / "new-folder").c_str(), 0777), 0);
  EXPECT_EQ(mode_of(made), 0600u);
  EXPECT_EQ(mode_of(folder_ / "new-folder"), 0700u);
  // The mask in force now differs from the one the user started with; this call still gives the
  // earlier 022.
  EXPECT_EQ(user_file_mask(), 022u);
}

}  // namespace
}  // namespace quillo::core
