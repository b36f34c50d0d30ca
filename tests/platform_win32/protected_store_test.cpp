// The keys' protected store on Windows with the system's data protection under Wine: a round
// trip, a file that holds no key in the clear, and a damaged file refused without losing it.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <fstream>

#include "secure_storage/protected_file_store_win32.h"

namespace quillo::secure_storage {
namespace {

// Runs a key store through set, get and remove, then looks past its interface at the bytes on disk
// and at the arguments it passes to the system. The contract cases run over both back ends through
// open(); the remaining ones use the file store or its default path directly. The fixture gives a
// test its own folder, so a store starts with no file and the first successful set creates it. The
// recording functions stand between the store and the system's calls, noting the arguments before
// forwarding them.
const std::string kKey = "gsk_TESTKEY_0123456789abcdefghij";

class ProtectedStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(test.begin(), test.end(), '/', '-');  // a parameterised test's name
    // The process id keeps simultaneous runs apart and the test name keeps tests apart. A name
    // such as "Entries/memory" becomes "Entries-memory", since a slash would add a folder level.
    // Leftovers under a reused process id are removed first.
    folder_ = std::filesystem::temp_directory_path() /
              ("quillo-keys-" + std::to_string(::GetCurrentProcessId()) + "-" + test);
    std::filesystem::remove_all(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }
  // Neither folder level is created by the fixture, so a set that succeeds has made both.
  std::filesystem::path file() const { return folder_ / "Quillo" / "protected-keys.dat"; }
  // Binary mode keeps the sealed bytes unchanged by line-end translation. A file that cannot be
  // opened gives an empty string.
  std::string bytes() const {
    std::ifstream in(file(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  std::filesystem::path folder_;
};

// The store's contract, the same cases for the in-memory model and the sealed file.
class SecretStoreTable : public ProtectedStoreTest, public ::testing::WithParamInterface<const char*> {
 protected:
  // The parameter is a C string, so it is wrapped in std::string to compare text and not pointers.
  std::unique_ptr<SecretStore> open() {
    return std::string(GetParam()) == "memory" ? make_memory_store() : make_protected_file_store(file());
  }
};

// Keeps three outcomes apart: a value, nullopt for an absent entry, and "<failed>" for a read that
// went wrong, so an error cannot pass for an absent entry.
std::optional<std::string> value_of(SecretStore& store, std::string_view name) {
  auto read = store.get(name);
  EXPECT_TRUE(read) << read.error();
  return read ? *read : std::optional<std::string>("<failed>");
}

TEST_P(SecretStoreTable, EntriesAreKeptReplacedAndRemovedByName) {
  auto store = open();
  EXPECT_EQ(value_of(*store, "groq"), std::nullopt);
  EXPECT_TRUE(store->remove("groq"));  // removing an absent entry succeeds

  const std::string long_value(4096, 'k');
  // The empty value must come back as a present entry, unlike an absent one. The others cover
  // multi-byte UTF-8 in names and values, quotes, a line break and a long value.
  const std::pair<std::string, std::string> entries[] = {
      {"groq", kKey},
      {"gemini", ""},
      {"caf\xC3\xA9 \xF0\x9F\x94\x91", "v\xC3\xA4lue \"quoted\"\n"},
      {"long", long_value}};
  // All entries are set before the first is read back, so a set that drops its neighbours shows
  // up.
  for (const auto& [name, value] : entries) ASSERT_TRUE(store->set(name, value)) << name;
  for (const auto& [name, value] : entries) EXPECT_EQ(value_of(*store, name), value) << name;

  ASSERT_TRUE(store->set("groq", "replaced"));
  ASSERT_TRUE(store->remove("gemini"));
  EXPECT_EQ(value_of(*store, "groq"), "replaced");
  EXPECT_EQ(value_of(*store, "gemini"), std::nullopt);
  EXPECT_EQ(value_of(*store, "GROQ"), std::nullopt);  // names are exact
  EXPECT_EQ(value_of(*store, "long"), long_value);
}

TEST_P(SecretStoreTable, AValueThatIsNotUtf8IsRefusedWithoutQuotingIt) {
  auto store = open();
  ASSERT_TRUE(store->set("groq", kKey));
  // The bytes FF and FE occur nowhere in valid UTF-8. Comparing the whole message also shows that
  // no part of the refused value is in it.
  Status refused = store->set("groq", "gsk_\xFF\xFE_secret");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "A protected key could not be stored: it is not valid UTF-8 text");
  EXPECT_EQ(value_of(*store, "groq"), kKey);
}

INSTANTIATE_TEST_SUITE_P(Backends, SecretStoreTable, ::testing::Values("memory", "protected_file"),
                         [](const auto& info) { return std::string(info.param); });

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
  // The first store object sees the removal made through the second, so it must not answer from a
  // stale copy of its own.
  EXPECT_FALSE(store->get("groq")->has_value());
  EXPECT_TRUE(store->get("gemini")->has_value());
}

TEST_F(ProtectedStoreTest, ADamagedFileIsRefusedAndKept) {
  auto store = make_protected_file_store(file());
  ASSERT_TRUE(store->set("groq", kKey));
  std::string sealed = bytes();
  // XOR with a nonzero constant is certain to change the byte, whatever value it had.
  sealed[sealed.size() - 1] = static_cast<char>(sealed[sealed.size() - 1] ^ 0x5A);  // in the signature
  // The temporary stream closes at the end of this statement, so the damaged bytes are on disk
  // before the store reads them.
  std::ofstream(file(), std::ios::binary | std::ios::trunc) << sealed;

  const std::string damaged =
      "The protected key file " + file().string() + " is damaged; remove it and enter the keys again";
  auto read = store->get("groq");
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), damaged);
  // Setting a different name must fail too: going ahead would replace a file whose other entries
  // could not be read.
  Status written = store->set("gemini", "other");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), damaged);
  EXPECT_EQ(bytes(), sealed);  // nothing overwritten
}

// One data protection call as the store made it.
struct ProtectionCall {
  DWORD flags;
  std::string entropy;  // "<none>" without one
  bool prompts;
  friend bool operator==(const ProtectionCall&, const ProtectionCall&) = default;
};

// GoogleTest finds this by argument lookup and uses it in failure messages. The stream is put back
// to decimal because the hex setting would otherwise persist.
void PrintTo(const ProtectionCall& call, std::ostream* out) {
  *out << "{flags 0x" << std::hex << call.flags << std::dec << ", entropy \"" << call.entropy << "\", prompts "
       << call.prompts << "}";
}

// The recorders are plain functions with no object to write to, so their calls collect here.
std::vector<ProtectionCall> seals, unseals;

ProtectionCall protection_call(const DATA_BLOB* entropy, const CRYPTPROTECT_PROMPTSTRUCT* prompt, DWORD flags) {
  // A blob carries a length and no terminator, so the length has to be passed on.
  std::string salt = entropy ? std::string(reinterpret_cast<const char*>(entropy->pbData), entropy->cbData) : "<none>";
  return {flags, salt, prompt != nullptr};
}

BOOL WINAPI record_seal(DATA_BLOB* in, LPCWSTR description, DATA_BLOB* entropy, PVOID reserved,
                        CRYPTPROTECT_PROMPTSTRUCT* prompt, DWORD flags, DATA_BLOB* out) {
  seals.push_back(protection_call(entropy, prompt, flags));
  return ::CryptProtectData(in, description, entropy, reserved, prompt, flags, out);
}

BOOL WINAPI record_unseal(DATA_BLOB* in, LPWSTR* description, DATA_BLOB* entropy, PVOID reserved,
                          CRYPTPROTECT_PROMPTSTRUCT* prompt, DWORD flags, DATA_BLOB* out) {
  unseals.push_back(protection_call(entropy, prompt, flags));
  return ::CryptUnprotectData(in, description, entropy, reserved, prompt, flags, out);
}

// Wine seals for the machine as for the user and unseals what was sealed without entropy, so
// only the calls show the rule: the current user's scope, the program's entropy, no prompt.
TEST_F(ProtectedStoreTest, KeysAreSealedForTheCurrentUserWithTheProgramsEntropyAndNoPrompt) {
  // The lists outlive a single test run, so calls from an earlier repetition are dropped.
  seals.clear();
  unseals.clear();
  auto store = make_protected_file_store(file(), DataProtectionCalls{record_seal, record_unseal});
  ASSERT_TRUE(store->set("groq", kKey));
  EXPECT_EQ(*store->get("groq"), std::optional<std::string>(kKey));

  // Flags are compared as a whole, so an added machine-scope bit would fail. The one-element lists
  // also fix the number of calls: one seal for the set, one unseal for the get.
  const ProtectionCall expected{CRYPTPROTECT_UI_FORBIDDEN, "Quillo protected keys", false};
  EXPECT_EQ(seals, std::vector<ProtectionCall>{expected});
  EXPECT_EQ(unseals, std::vector<ProtectionCall>{expected});  // the set found no file to unseal
}

TEST_F(ProtectedStoreTest, TheUsersStoreLivesInLocalApplicationData) {
  std::filesystem::path file = default_protected_file();
  ASSERT_FALSE(file.empty());
  EXPECT_EQ(file.filename(), "protected-keys.dat");
  EXPECT_EQ(file.parent_path().filename(), "Quillo");
  wchar_t local[MAX_PATH * 4];
  // A result of zero means the variable is unset or empty; the parent folder is then left
  // unchecked.
  if (::GetEnvironmentVariableW(L"LOCALAPPDATA", local, MAX_PATH * 4) > 0)
    EXPECT_EQ(file.parent_path().parent_path(), std::filesystem::path(local));
}

}  // namespace
}  // namespace quillo::secure_storage
