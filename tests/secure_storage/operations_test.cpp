// The page's three protected-storage operations on the native road: access table, argument
// checks, the storage behind them and the answers.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "access/bridge_access.h"
#include "framework/bridge.h"
#include "framework/testing/testing_app.h"
#include "secure_storage/operations.h"

namespace quillo::secure_storage {
namespace {

using framework::Json;

constexpr const char* kKey = "gsk_OperationSecret0123";

// The operations answer from a thread of their own.
class Waiter : public framework::Responder {
 public:
  void resolve(Json value) override { settle(true, std::move(value)); }
  void reject(Json reason) override { settle(false, std::move(reason)); }
  // Blocks the test's thread until an answer is there. The predicate covers an answer that came
  // before the wait began, as well as spurious wake-ups. After five seconds without one, the pair
  // reads as a rejection with "no answer", so a lost reply fails the comparison and does not hang
  // the test.
  std::pair<bool, Json> wait() {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, std::chrono::seconds(5), [&] { return outcome_.has_value(); })) return {false, Json("no answer")};
    return *outcome_;
  }

 private:
  void settle(bool resolved, Json value) {
    std::lock_guard lock(mutex_);
    // The first answer counts; a later one leaves the outcome as it is.
    if (!outcome_) outcome_ = {resolved, std::move(value)};
    changed_.notify_all();
  }
  std::mutex mutex_;
  std::condition_variable changed_;
  // Guarded by mutex_ and empty until answered. The bool is true for resolve and false for reject.
  std::optional<std::pair<bool, Json>> outcome_;
};

// Fails every call, with a text that names the entry only.
class BrokenStore final : public SecretStore {
 public:
  Result<std::optional<std::string>> get(std::string_view name) override { return err("locked keyring (" + std::string(name) + ")"); }
  // The value's parameter is left unnamed, so the error text is built from the entry's name alone.
  Status set(std::string_view name, std::string_view) override { return err("locked keyring (" + std::string(name) + ")"); }
  Status remove(std::string_view name) override { return err("locked keyring (" + std::string(name) + ")"); }
};

class OperationsTest : public ::testing::Test {
 protected:
  // Registers the access table and the operations on a builder and copies the resulting routes
  // out, so the calls pass the same access check the builder holds. It has to run before call,
  // which hands routes_ to the router.
  void install(StoreOpener open) {
    framework::AppBuilder builder;
    access::install_access_table(builder, access::builtin_access_table());
    add_secure_storage_operations(builder, std::move(open));
    routes_.access_check = builder.access_check();
    routes_.operations = builder.framework_operations();
  }

  // Sends one page call through the router and waits for its answer. own_origin sets both the
  // address and the flag, so the two agree. The waiter is shared with the call, so an answer that
  // comes after the timeout still finds a living object.
  std::pair<bool, Json> call(const std::string& operation, const char* args, const char* window = "main", bool own_origin = true) {
    auto waiter = std::make_shared<Waiter>();
    framework::PageCall page_call{"plugin:secure-storage|" + operation, Json::parse(args), window,
                                  own_origin ? "quillo://localhost/index.html" : "https://elsewhere.example/", own_origin, waiter};
    framework::route_page_call(app_, std::move(page_call), routes_);
    return waiter->wait();
  }

  std::shared_ptr<framework::testing::TestingApp> app_ = framework::testing::TestingApp::create();
  framework::BridgeRoutes routes_;
};

TEST_F(OperationsTest, EveryWindowStoresReadsAndRemovesTheKeys) {
  // Counts openings of the store. One opening over six calls means that the three windows share a
  // store; a second memory store would start empty, and notes would not find what main had set.
  int opened = 0;
  install([&] {
    ++opened;
    return make_memory_store();
  });
  const std::string set_args = std::string(R"({"key":"apiKey","value":")") + kKey + "\"}";
  // Reading a name without an entry resolves with a default Json and is not an error. Set and
  // remove give the same value when they succeed.
  EXPECT_EQ(call("get", R"({"key":"apiKey"})", "overlay"), std::make_pair(true, Json()));
  EXPECT_EQ(call("set", set_args.c_str(), "main"), std::make_pair(true, Json()));
  EXPECT_EQ(call("get", R"({"key":"apiKey"})", "notes"), std::make_pair(true, Json(kKey)));
  EXPECT_EQ(call("get", R"({"key":"geminiApiKey"})", "notes"), std::make_pair(true, Json()));
  EXPECT_EQ(call("remove", R"({"key":"apiKey"})", "overlay"), std::make_pair(true, Json()));
  EXPECT_EQ(call("get", R"({"key":"apiKey"})", "main"), std::make_pair(true, Json()));
  EXPECT_EQ(opened, 1);
}

TEST_F(OperationsTest, RefusesBadArgumentsAndOtherOriginsWithoutQuotingTheValue) {
  install(make_memory_store);
  // The first four rows get past the access check and fail on their arguments, with a missing key
  // and a null key both counting as no string. The last two stop at the access check: sound
  // arguments from another origin, and an operation that is refused even from the program's own
  // origin.
  const struct {
    const char* operation;
    const char* args;
    bool own_origin;
    const char* refusal;
  } cases[] = {
      {"get", "{}", true, "invalid args `key` for command `plugin:secure-storage|get`: expected a string"},
      {"get", R"({"key":"notes"})", true, "unknown protected key `notes`"},
      {"set", R"({"key":"apiKey","value":7})", true, "invalid args `value` for command `plugin:secure-storage|set`: expected a string"},
      {"remove", R"({"key":null})", true, "invalid args `key` for command `plugin:secure-storage|remove`: expected a string"},
      {"set", R"({"key":"apiKey","value":"gsk_x"})", false, "Command plugin:secure-storage|set not allowed by ACL"},
      {"list", "{}", true, "Command plugin:secure-storage|list not allowed by ACL"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.operation) + " " + c.args);
    // The whole refusal is compared, so a message that added the value passed in would not match.
    EXPECT_EQ(call(c.operation, c.args, "main", c.own_origin), std::make_pair(false, Json(c.refusal)));
  }
}

TEST_F(OperationsTest, PassesTheStoragesRefusalOn) {
  // The store opens normally and fails at each call, so the rejection must be the store's own
  // sentence with nothing added.
  install([] { return std::make_unique<BrokenStore>(); });
  const std::string set_args = std::string(R"({"key":"geminiApiKey","value":")") + kKey + "\"}";
  auto [resolved, reason] = call("set", set_args.c_str());
  EXPECT_FALSE(resolved);
  EXPECT_EQ(reason, Json("locked keyring (geminiApiKey)"));
  EXPECT_EQ(call("get", R"({"key":"apiKey"})"), std::make_pair(false, Json("locked keyring (apiKey)")));
}

}  // namespace
}  // namespace quillo::secure_storage
