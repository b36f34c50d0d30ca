/*
 * Checks where a user's secrets are kept: the path of the fallback file, the choice of that file
 * when no secret service answers, and the store that lives in memory. The path and the choice
 * depend on environment variables, which belong to the whole process. ScopedEnv therefore makes
 * each change and undoes it at the end of its scope.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>

#include "secure_storage/secret_service_store.h"
#include "secure_storage/secret_store.h"

namespace quillo::secure_storage {
namespace {

namespace fs = std::filesystem;

// Restores an environment variable when the test ends.
class ScopedEnv {
 public:
  // A null value unsets the variable. The old value is copied first, because setenv may invalidate
  // the pointer from getenv. The name is kept as a bare pointer and must outlive the object, as a
  // string literal does.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = ::getenv(name)) old_ = old;
    if (value) ::setenv(name, value, 1);
    else ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(UserStore, TheFallbackFileLivesInTheConfigurationFolder) {
  ScopedEnv config("XDG_CONFIG_HOME", "/srv/cfg");
  EXPECT_EQ(default_secret_file(), fs::path("/srv/cfg/Quillo/protected-keys.json"));
  // Guards on the same variable nest: they are destroyed in reverse order, so this one puts back
  // /srv/cfg before the first restores the value from outside the test.
  ScopedEnv relative("XDG_CONFIG_HOME", "relative/cfg");
  ScopedEnv home("HOME", "/home/someone");
  EXPECT_EQ(default_secret_file(), fs::path("/home/someone/.config/Quillo/protected-keys.json"));
  ScopedEnv no_home("HOME", nullptr);
  // With a relative configuration folder and no home there is no usable location. The path is then
  // empty, and a store made on it must refuse to write.
  EXPECT_EQ(default_secret_file(), fs::path());
  EXPECT_FALSE(make_file_store(default_secret_file())->set("apiKey", "gsk_x").ok());
}

TEST(UserStore, WithoutASecretServiceTheFileIsChosenAtOnce) {
  std::string pattern = (fs::temp_directory_path() / "quillo-user-store-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  ScopedEnv config("XDG_CONFIG_HOME", pattern.c_str());

  // The first round unsets the bus address, the second names a socket that does not exist. Both
  // must end with the file.
  for (const char* bus : {static_cast<const char*>(nullptr), "unix:path=/nonexistent/quillo-test-bus"}) {
    SCOPED_TRACE(bus ? bus : "no session bus");
    ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", bus);
    EXPECT_FALSE(secret_service_answers(std::chrono::milliseconds(200)));
    auto store = open_user_secret_store();
    ASSERT_TRUE(store->set("geminiApiKey", "AIza-test").ok());
    EXPECT_TRUE(fs::exists(fs::path(pattern) / "Quillo" / "protected-keys.json"));
    EXPECT_EQ(store->get("geminiApiKey").value(), std::optional<std::string>("AIza-test"));
  }
  fs::remove_all(pattern);
}

TEST(UserStore, MemoryStoreKeepsEntriesByName) {
  auto store = make_memory_store();
  ASSERT_TRUE(store->set("apiKey", "a").ok());
  ASSERT_TRUE(store->set("apiKey", "b").ok());
  EXPECT_EQ(store->get("apiKey").value(), std::optional<std::string>("b"));
  ASSERT_TRUE(store->remove("apiKey").ok());
  // Removing an entry that is already gone succeeds too.
  ASSERT_TRUE(store->remove("apiKey").ok());
  EXPECT_EQ(store->get("apiKey").value(), std::nullopt);
}

}  // namespace
}  // namespace quillo::secure_storage
