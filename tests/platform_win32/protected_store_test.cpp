// The keys' protected store on Windows with the system's data protection under Wine: a round
// trip, a file that holds no key in the clear, and a damaged file refused without losing it.
#include <gtest/gtest.h>

#include <windows.h>

#include <fstream>

#include "secure_storage/secret_store.h"

namespace quillo::secure_storage {
namespace {

const std::string kKey = "gsk_TESTKEY_0123456789abcdefghij";

class ProtectedStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() /
              ("quillo-keys-" + std::to_string(::GetCurrentProcessId()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }
  std::filesystem::path file() const { return folder_ / "Quillo" / "protected-keys.dat"; }
  std::string bytes() const {
    std::ifstream in(file(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  std::filesystem::path folder_;
};

TEST_F(ProtectedStoreTest, KeepsEntriesSealedAndGivesThemBack) {
  auto store = make_protected_file_store(file());
  auto nothing = store->get("groq");
  ASSERT_TRUE(nothing);
  EXPECT_FALSE(nothing->has_value());
  EXPECT_TRUE(store->remove("groq"));
  EXPECT_FALSE(std::filesystem::exists(file()));  // reads and removals create nothing

  ASSERT_TRUE(store->set("groq", kKey));
  ASSERT_TRUE(store->set("gemini", "g\xC3\xA9mini-key"));
  EXPECT_EQ(bytes().find(kKey), std::string::npos);
  EXPECT_EQ(bytes().find("groq"), std::string::npos);

  auto reopened = make_protected_file_store(file());
  EXPECT_EQ(*reopened->get("groq"), std::optional<std::string>(kKey));
  EXPECT_EQ(*reopened->get("gemini"), std::optional<std::string>("g\xC3\xA9mini-key"));
  ASSERT_TRUE(reopened->remove("groq"));
  EXPECT_FALSE(store->get("groq")->has_value());
  EXPECT_TRUE(store->get("gemini")->has_value());
}

TEST_F(ProtectedStoreTest, ADamagedFileIsRefusedAndKept) {
  auto store = make_protected_file_store(file());
  ASSERT_TRUE(store->set("groq", kKey));
  std::string sealed = bytes();
  sealed[sealed.size() - 1] = static_cast<char>(sealed[sealed.size() - 1] ^ 0x5A);  // in the signature
  std::ofstream(file(), std::ios::binary | std::ios::trunc) << sealed;

  const std::string damaged =
      "The protected key file " + file().string() + " is damaged; remove it and enter the keys again";
  auto read = store->get("groq");
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), damaged);
  Status written = store->set("gemini", "other");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), damaged);
  EXPECT_EQ(bytes(), sealed);  // nothing overwritten
}

TEST_F(ProtectedStoreTest, TheUsersStoreLivesInLocalApplicationData) {
  std::filesystem::path file = default_protected_file();
  ASSERT_FALSE(file.empty());
  EXPECT_EQ(file.filename(), "protected-keys.dat");
  EXPECT_EQ(file.parent_path().filename(), "Quillo");
  wchar_t local[MAX_PATH * 4];
  if (::GetEnvironmentVariableW(L"LOCALAPPDATA", local, MAX_PATH * 4) > 0)
    EXPECT_EQ(file.parent_path().parent_path(), std::filesystem::path(local));
}

}  // namespace
}  // namespace quillo::secure_storage
