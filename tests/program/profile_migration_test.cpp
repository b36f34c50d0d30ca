/*
 * Runs the profile migration on real files in a temporary folder. Each test lays out the legacy
 * and the current profile with write, calls migrate, and compares what is on disk through read or
 * tree. The rule under test is that an entry is copied only while the current profile has no data
 * for it, and that a failure ends the run with one line of text. The string from migrate is that
 * text, empty when nothing went wrong.
 */
#include "program/profile_migration.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

namespace quillo::program {
namespace {

namespace fs = std::filesystem;

// A local application-data folder of its own, with helpers to lay out and read back profiles.
class ProfileMigration : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the unique name over the X characters, so it needs a writable array and not a
    // literal.
    char pattern[] = "/tmp/quillo-migration-test.XXXXXX";
    root_ = mkdtemp(pattern);
  }
  void TearDown() override { fs::remove_all(root_); }

  // Called without an entry, this names the profile folder itself.
  fs::path legacy(const fs::path& entry = {}) { return root_ / "com.corvane.quillo/EBWebView/Default" / entry; }
  fs::path current(const fs::path& entry = {}) { return root_ / "com.quillo.desktop/EBWebView/Default" / entry; }

  static void write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    // The temporary stream is closed at the end of this statement, so the content is on disk
    // before the migration looks for it.
    std::ofstream(path, std::ios::binary) << text;
  }
  static std::string read(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }
  // Every file below `folder`, by relative path, with its content.
  static std::map<std::string, std::string> tree(const fs::path& folder) {
    // A missing folder gives an empty map. Only regular files are entered, so an empty folder left
    // behind does not show in a comparison.
    std::map<std::string, std::string> files;
    if (!fs::exists(folder)) return files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
      if (entry.is_regular_file()) files[fs::relative(entry.path(), folder).string()] = read(entry.path());
    return files;
  }
  std::string migrate() {
    std::ostringstream errors;
    migrate_legacy_webview_profile(root_, errors);
    return errors.str();
  }

  fs::path root_;
};

TEST_F(ProfileMigration, NothingHappensWithoutALegacyProfileOrDataFolder) {
  EXPECT_EQ(migrate(), "");
  // Without a source, not even the new application folder may be created.
  EXPECT_FALSE(fs::exists(root_ / "com.quillo.desktop"));
  // The second case has no data folder at all, passed as nullopt, and has to stay just as quiet.
  std::ostringstream errors;
  migrate_legacy_webview_profile(std::nullopt, errors);
  EXPECT_EQ(errors.str(), "");
}

TEST_F(ProfileMigration, FirstStartCopiesEveryEntryLeavingVolatileFilesBehind) {
  // LOCK, LOG and LOG.old are left out by exact name. The lower-case and mixed-case names below
  // differ from them and so have to arrive with the data.
  write(legacy("Local Storage/leveldb/000003.log"), "settings");
  write(legacy("Local Storage/leveldb/LOCK"), "");
  write(legacy("Local Storage/leveldb/LOG"), "log");
  write(legacy("Local Storage/leveldb/LOG.old"), "old log");
  write(legacy("Local Storage/leveldb/lock"), "lower case is data");
  write(legacy("Local Storage/leveldb/Log"), "so is this");
  write(legacy("IndexedDB/quillo-audio/blob"), "audio");
  write(legacy("Preferences"), "{\"a\":1}");
  write(legacy("Secure Preferences"), "{}");
  write(legacy("Unrelated"), "not one of the six");

  EXPECT_EQ(migrate(), "");
  EXPECT_EQ(tree(current()), (std::map<std::string, std::string>{
                                 {"IndexedDB/quillo-audio/blob", "audio"},
                                 {"Local Storage/leveldb/000003.log", "settings"},
                                 {"Local Storage/leveldb/Log", "so is this"},
                                 {"Local Storage/leveldb/lock", "lower case is data"},
                                 {"Preferences", "{\"a\":1}"},
                                 {"Secure Preferences", "{}"},
                             }));
  EXPECT_EQ(read(legacy("Local Storage/leveldb/LOCK")), "") << "the legacy profile is left as it was";

  // The next start finds data everywhere and copies nothing.
  write(legacy("Preferences"), "changed later");
  // The choice is made per entry, not per file: Local Storage has data by now, so a file new in
  // the legacy folder is not merged into it.
  write(legacy("Local Storage/leveldb/000004.log"), "new");
  EXPECT_EQ(migrate(), "");
  EXPECT_EQ(read(current("Preferences")), "{\"a\":1}");
  EXPECT_FALSE(fs::exists(current("Local Storage/leveldb/000004.log")));
}

TEST_F(ProfileMigration, OnlyVolatileFilesOrAnEmptyFileCountAsNoData) {
  write(legacy("Local Storage/leveldb/000003.log"), "settings");
  // These two names are both volatile, so the current folder exists but still counts as having no
  // data.
  write(current("Local Storage/LOCK"), "");
  write(current("Local Storage/LOG"), "old");
  write(legacy("Preferences"), "legacy");
  write(current("Preferences"), "");
  write(legacy("Secure Preferences"), "legacy");
  // One byte is enough to count as data, so this file has to survive, while the empty Preferences
  // above is replaced.
  write(current("Secure Preferences"), "x");

  EXPECT_EQ(migrate(), "");
  // The old LOCK and LOG are gone as well, which shows that the folder is removed before the copy
  // and not copied over.
  EXPECT_EQ(tree(current("Local Storage")), (std::map<std::string, std::string>{{"leveldb/000003.log", "settings"}}))
      << "the volatile-only folder is replaced by the legacy one";
  EXPECT_EQ(read(current("Preferences")), "legacy");
  EXPECT_EQ(read(current("Secure Preferences")), "x");
}

TEST_F(ProfileMigration, AFolderOverAnEmptyFileEndsTheMigrationAndTheNextStartGoesOn) {
  // Local Storage and IndexedDB come before Session Storage in the migration, and blob_storage
  // comes after it. The failure in the middle therefore splits the entries into copied and
  // untouched.
  write(legacy("Local Storage/a"), "1");
  write(legacy("IndexedDB/b"), "2");
  write(legacy("Session Storage/c"), "3");
  write(legacy("blob_storage/d"), "4");
  write(current("Session Storage"), "");  // an empty file: no data, but no folder to delete either

  // The line carries the system's own error text. What was copied before the failure is kept, not
  // rolled back.
  EXPECT_EQ(migrate(), "Quillo legacy profile migration skipped: Not a directory\n");
  EXPECT_EQ(read(current("Local Storage/a")), "1");
  EXPECT_EQ(read(current("IndexedDB/b")), "2");
  EXPECT_FALSE(fs::exists(current("blob_storage"))) << "the entries after the failure are not tried";

  fs::remove(current("Session Storage"));
  // A changed source shows whether the second run copies again: "1" has to remain where "changed"
  // would mean a repeated copy.
  write(legacy("Local Storage/a"), "changed");
  EXPECT_EQ(migrate(), "");
  EXPECT_EQ(read(current("Local Storage/a")), "1") << "what was copied counts as data now";
  EXPECT_EQ(read(current("Session Storage/c")), "3");
  EXPECT_EQ(read(current("blob_storage/d")), "4");
}

TEST_F(ProfileMigration, AFileOverAFolderOfVolatileFilesEndsTheMigration) {
  write(legacy("Preferences"), "legacy");
  write(legacy("Secure Preferences"), "legacy");
  // This makes Preferences a folder that holds only a volatile file. It counts as no data, so the
  // copy is attempted, but a file cannot be written over a folder.
  write(current("Preferences/LOCK"), "");
  std::string errors = migrate();
  // Only the fixed start, the final newline and the number of lines are checked, as the system's
  // wording in between is left open.
  EXPECT_TRUE(errors.starts_with("Quillo legacy profile migration skipped: ")) << errors;
  EXPECT_TRUE(errors.ends_with("\n"));
  EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1);
  EXPECT_FALSE(fs::exists(current("Secure Preferences")));
}

TEST(CopyDirRecursive, ReportsTheSystemErrorOfAMissingSource) {
  Status copied = copy_dir_recursive("/tmp/quillo-no-such-source", "/tmp/quillo-copy-target-unused");
  ASSERT_FALSE(copied);
  EXPECT_EQ(copied.error(), "No such file or directory");
  // Removes the target in case the copy created it before finding that the source is missing.
  fs::remove_all("/tmp/quillo-copy-target-unused");
}

TEST(IsVolatileProfileFile, LooksOnlyAtTheExactLastComponent) {
  // A path ending in a slash has an empty last component, so "LOCK/" does not count. In
  // "LOG/inner" the last component is "inner", and the folder's name has no influence.
  const std::pair<const char*, bool> cases[] = {
      {"LOCK", true},          {"a/b/LOG", true},   {"/x/LOG.old", true}, {"lock", false},
      {"Log", false},          {"LOCK.tmp", false}, {"LOCK/", false},     {"/", false},
      {"", false},             {"LOG/inner", false},
  };
  for (const auto& [path, expected] : cases) EXPECT_EQ(is_volatile_profile_file(path), expected) << path;
}

}  // namespace
}  // namespace quillo::program
