/*
 * Checks the store that keeps secrets as JSON in a file, with a fresh temporary folder for each
 * test. A store is made from a path alone, and its folders and file appear with the first
 * successful set, not with reads or removals. State lives in the file, so several tests make
 * another store on the same path and expect the same entries. Error texts may name the path but
 * must not quote a stored value, which the tests check by searching them for the key's prefix.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "secure_storage/secret_store.h"

namespace quillo::secure_storage {
namespace {

namespace fs = std::filesystem;

constexpr const char* kKey = "gsk_TestSecretValue0123456789";

class FileStoreTest : public ::testing::Test {
 protected:
  // mkdtemp replaces the Xs in the string it is given, so root_ is assigned after the call.
  // folder_ and file_ are just names at this point; nothing below root_ exists until a test or the
  // store creates it.
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "quillo-secrets-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    folder_ = root_ / "config" / "Quillo";
    file_ = folder_ / "protected-keys.json";
  }
  void TearDown() override { fs::remove_all(root_); }

  // The mask keeps the permission bits together with set-uid, set-gid and sticky, and drops the
  // file type, so a private regular file compares equal to 0600.
  static mode_t mode_of(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
  }
  static std::string read(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // Writes raw text without going through the store, for content that the store would refuse or
  // not produce.
  void write_file(const std::string& text) {
    fs::create_directories(folder_);
    std::ofstream(file_) << text;
  }

  fs::path root_, folder_, file_;
};

TEST_F(FileStoreTest, MissingFileHoldsNoEntriesAndIsNotCreatedByReadsOrRemovals) {
  auto store = make_file_store(file_);
  auto value = store->get("apiKey");
  ASSERT_TRUE(value.ok()) << value.error();
  EXPECT_FALSE(value->has_value());
  EXPECT_TRUE(store->remove("apiKey").ok());
  // Looks at the outermost folder, so creating any part of the path would fail the test.
  EXPECT_FALSE(fs::exists(root_ / "config"));
}

TEST_F(FileStoreTest, CreatesAPrivateFolderAndFileWhateverTheUmask) {
  // A umask of 0 removes no bits, so the modes below must come from the store itself. The umask
  // belongs to the whole process and is put back before an assertion can leave the test.
  mode_t previous = ::umask(0);
  auto stored = make_file_store(file_)->set("apiKey", kKey);
  ::umask(previous);
  ASSERT_TRUE(stored.ok()) << stored.error();
  EXPECT_EQ(mode_of(root_ / "config"), 0700u);
  EXPECT_EQ(mode_of(folder_), 0700u);
  EXPECT_EQ(mode_of(file_), 0600u);

  // A second store, as after a restart, reads what the first wrote.
  auto again = make_file_store(file_);
  EXPECT_EQ(again->get("apiKey").value(), std::optional<std::string>(kKey));
  EXPECT_EQ(again->get("geminiApiKey").value(), std::nullopt);
}

TEST_F(FileStoreTest, ReplacesTheFileAtomicallyAndKeepsOtherEntries) {
  auto store = make_file_store(file_);
  ASSERT_TRUE(store->set("apiKey", "gsk_first").ok());
  ASSERT_TRUE(store->set("geminiApiKey", "AIza-gemini").ok());
  struct stat before {};
  ASSERT_EQ(::stat(file_.c_str(), &before), 0);
  // Opened before the replacement, this stream stays on the old inode even after a rename takes
  // its name away. It also keeps that inode number from being reused, which the comparison of the
  // two numbers below depends on.
  std::ifstream old_reader(file_);

  ASSERT_TRUE(store->set("apiKey", "gsk_second").ok());
  struct stat after {};
  ASSERT_EQ(::stat(file_.c_str(), &after), 0);
  EXPECT_NE(before.st_ino, after.st_ino) << "written in place rather than renamed over";
  std::stringstream old_text;
  old_text << old_reader.rdbuf();
  EXPECT_NE(old_text.str().find("gsk_first"), std::string::npos) << "a reader of the old file saw a change";
  // The replacement is a new file, so the private mode has to be given to it again.
  EXPECT_EQ(mode_of(file_), 0600u);

  EXPECT_EQ(store->get("apiKey").value(), std::optional<std::string>("gsk_second"));
  EXPECT_EQ(store->get("geminiApiKey").value(), std::optional<std::string>("AIza-gemini"));
  ASSERT_TRUE(store->remove("apiKey").ok());
  EXPECT_EQ(store->get("apiKey").value(), std::nullopt);
  EXPECT_EQ(store->get("geminiApiKey").value(), std::optional<std::string>("AIza-gemini"));

  // Only the key file may remain after three writes and a removal; a leftover temporary file would
  // make the count 2.
  int entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder_)) ++entries;
  EXPECT_EQ(entries, 1) << "a temporary file was left behind";
}

TEST_F(FileStoreTest, DamagedFileGivesAClearErrorThatQuotesNoKey) {
  // Three kinds of damage: a string that is cut off, an array where an object is expected, and an
  // object whose apiKey is a number. Each text contains kKey, so a message that echoes the content
  // is caught.
  for (const std::string& text : {std::string("{\"apiKey\": \"") + kKey, std::string("[\"") + kKey + "\"]",
                                 std::string("{\"apiKey\": 7, \"other\": \"") + kKey + "\"}"}) {
    SCOPED_TRACE(text);
    write_file(text);
    auto store = make_file_store(file_);
    auto value = store->get("apiKey");
    ASSERT_FALSE(value.ok());
    EXPECT_NE(value.error().find("damaged"), std::string::npos) << value.error();
    EXPECT_NE(value.error().find(file_.string()), std::string::npos) << value.error();
    // Setting a different name must fail as well, because replacing the file would discard what it
    // still holds.
    auto stored = store->set("geminiApiKey", "AIza-new");
    ASSERT_FALSE(stored.ok());
    for (const auto& message : {value.error(), stored.error(), store->remove("apiKey").error()}) {
      EXPECT_EQ(message.find("gsk_"), std::string::npos) << message;
    }
    EXPECT_EQ(read(file_), text) << "a damaged file was overwritten";
  }
}

TEST_F(FileStoreTest, FailedWriteNamesThePathButNoKey) {
  fs::create_directories(root_ / "config");
  // A regular file at the folder's path makes creating the folder fail for root too, whom
  // permission bits would not stop.
  std::ofstream(folder_) << "a file where the folder should be";
  auto stored = make_file_store(file_)->set("apiKey", kKey);
  ASSERT_FALSE(stored.ok());
  EXPECT_NE(stored.error().find(folder_.string()), std::string::npos) << stored.error();
  EXPECT_EQ(stored.error().find("gsk_"), std::string::npos) << stored.error();
}

TEST_F(FileStoreTest, RefusesTextThatIsNotUtf8WithoutQuotingIt) {
  auto store = make_file_store(file_);
  // The bytes FF and FE do not occur in UTF-8. The readable prefix before them is what the error
  // text is searched for.
  auto stored = store->set("apiKey", std::string("gsk_\xff\xfe"));
  ASSERT_FALSE(stored.ok());
  EXPECT_EQ(stored.error().find("gsk_"), std::string::npos) << stored.error();
  EXPECT_FALSE(fs::exists(file_));
}

TEST_F(FileStoreTest, EntriesCarriedOverLeaveTheFileOnlyWhenAllArrived) {
  auto target = make_memory_store();
  EXPECT_TRUE(carry_file_entries_over(file_, *target).ok()) << "a missing file moves nothing";

  ASSERT_TRUE(make_file_store(file_)->set("apiKey", kKey).ok());
  ASSERT_TRUE(make_file_store(file_)->set("geminiApiKey", "AIza-gemini").ok());
  ASSERT_TRUE(carry_file_entries_over(file_, *target).ok());
  // After a complete carry-over the file itself is gone, not merely emptied.
  EXPECT_FALSE(fs::exists(file_));
  EXPECT_EQ(target->get("apiKey").value(), std::optional<std::string>(kKey));
  EXPECT_EQ(target->get("geminiApiKey").value(), std::optional<std::string>("AIza-gemini"));

  // The text is cut off inside a string, so the entries cannot be read. The file has to stay,
  // since its content has not arrived anywhere else.
  write_file(std::string("{\"apiKey\": \"") + kKey);
  auto damaged = carry_file_entries_over(file_, *target);
  ASSERT_FALSE(damaged.ok());
  EXPECT_EQ(damaged.error().find("gsk_"), std::string::npos) << damaged.error();
  EXPECT_TRUE(fs::exists(file_));
}

}  // namespace
}  // namespace quillo::secure_storage
