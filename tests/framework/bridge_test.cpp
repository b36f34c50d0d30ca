/*
 * Checks how a call from a page is routed to a command or a framework operation, and how the
 * origin of a URL is cut out. The helper route sends one call through routes that know a single
 * command and a single operation, then returns the answer together with a trace of what ran.
 * Comparing both shows that a refused call got its error and also that no handler was reached. The
 * optional access check decides for commands and operations alike; without one, the page's origin
 * decides.
 */
#include "framework/bridge.h"

#include <gtest/gtest.h>

#include "framework/testing/testing_app.h"

namespace quillo::framework {
namespace {

// Stands in for the page's promise and keeps the latest answer.
class RecordingResponder : public Responder {
 public:
  void resolve(Json value) override { outcome = {true, std::move(value)}; }
  void reject(Json reason) override { outcome = {false, std::move(reason)}; }
  // True marks a resolved call and false a rejected one. It stays empty while no answer has come,
  // so a call left hanging differs from a rejected one.
  std::optional<std::pair<bool, Json>> outcome;
};

struct Routed {
  std::optional<std::pair<bool, Json>> outcome;
  std::vector<std::string> reached;  // what ran: "command:<name>" or "operation:<name>"
};

// Without a check argument the access check is an empty function, which is how the tests ask for
// the default rule on origins.
Routed route(const std::string& name, bool own_origin, const AccessCheck& check = {}) {
  Routed routed;
  BridgeRoutes routes;
  routes.access_check = check;
  routes.operations["plugin:event|emit"] = [&](App&, const FrameworkCall& call, const Json&,
                                               std::shared_ptr<Responder> responder) {
    routed.reached.push_back("operation:" + call.operation);
    responder->resolve(Json());
  };
  routes.commands = [&](CommandInvocation& invocation) {
    // Returning false reports an unknown command; route_page_call then rejects the call with
    // "Command ... not found".
    if (invocation.name != "known") return false;
    routed.reached.push_back("command:" + invocation.name);
    invocation.responder->resolve(Json(invocation.window_label));
    return true;
  };
  // The helper keeps its own reference to the responder, because the call is moved away and the
  // outcome is read from here afterwards.
  auto responder = std::make_shared<RecordingResponder>();
  PageCall call{name, Json::object(), "main",
                own_origin ? "quillo://localhost/index.html" : "https://elsewhere.example/page", own_origin, responder};
  route_page_call(testing::TestingApp::create(), std::move(call), routes);
  // Read right after routing, so the answer must have been given before route_page_call returned.
  routed.outcome = responder->outcome;
  return routed;
}

// A command receives the label of the calling window, and names are matched with their case:
// "Known" does not reach "known".
TEST(RoutePageCall, CommandsOfTheOwnOriginReachTheHandler) {
  Routed known = route("known", true);
  EXPECT_EQ(known.reached, std::vector<std::string>{"command:known"});
  EXPECT_EQ(known.outcome, std::make_pair(true, Json("main")));

  Routed unknown = route("Known", true);
  EXPECT_TRUE(unknown.reached.empty());
  EXPECT_EQ(unknown.outcome, std::make_pair(false, Json("Command Known not found")));
}

TEST(RoutePageCall, OtherOriginsReachNoCommandAndNoOperationWithoutACheck) {
  for (const char* name : {"known", "plugin:event|emit"}) {
    Routed routed = route(name, false);
    EXPECT_TRUE(routed.reached.empty()) << name;
    ASSERT_TRUE(routed.outcome) << name;
    EXPECT_FALSE(routed.outcome->first);
    EXPECT_EQ(routed.outcome->second, Json(std::string("Command ") + name +
                                           " is not allowed for the page origin https://elsewhere.example"));
  }
}

TEST(RoutePageCall, FrameworkOperationsPassTheAccessCheckFirst) {
  Routed allowed = route("plugin:event|emit", true);
  EXPECT_EQ(allowed.reached, std::vector<std::string>{"operation:plugin:event|emit"});

  std::vector<std::string> checked;
  AccessCheck refuse = [&](const FrameworkCall& call) -> Status {
    checked.push_back(call.operation + "@" + call.window_label + (call.own_origin ? ":own" : ":other"));
    // The text of the check's error becomes the page's rejection unchanged, with nothing put
    // before it.
    return err("not granted");
  };
  Routed refused = route("plugin:event|emit", true, refuse);
  EXPECT_TRUE(refused.reached.empty());
  EXPECT_EQ(refused.outcome, std::make_pair(false, Json("not granted")));
  EXPECT_EQ(checked, std::vector<std::string>{"plugin:event|emit@main:own"});

  // Passing the check does not make an operation exist, so an allowed but unregistered name still
  // ends as not found.
  Routed missing = route("plugin:window|hide", true, [](const FrameworkCall&) { return Status{}; });
  EXPECT_EQ(missing.outcome, std::make_pair(false, Json("Command plugin:window|hide not found")));
}

// When a check is set, it also hears calls from other origins, and its own text replaces the
// default origin message. That makes the check responsible for refusing foreign pages.
TEST(RoutePageCall, CommandsPassTheAccessCheckToo) {
  std::vector<std::string> checked;
  AccessCheck own_pages_only = [&](const FrameworkCall& call) -> Status {
    checked.push_back(call.operation + (call.own_origin ? ":own" : ":other"));
    if (!call.own_origin) return err("Command " + call.operation + " not allowed by ACL");
    return Status{};
  };
  Routed own = route("known", true, own_pages_only);
  EXPECT_EQ(own.reached, std::vector<std::string>{"command:known"});
  Routed other = route("known", false, own_pages_only);
  EXPECT_TRUE(other.reached.empty());
  EXPECT_EQ(other.outcome, std::make_pair(false, Json("Command known not allowed by ACL")));
  EXPECT_EQ(checked, (std::vector<std::string>{"known:own", "known:other"}));
}

TEST(UrlOrigin, KeepsSchemeHostAndPort) {
  const std::pair<const char*, const char*> cases[] = {
      {"quillo://localhost/index.html", "quillo://localhost"},
      {"quillo://localhost", "quillo://localhost"},
      {"quillo://localhost?x#y", "quillo://localhost"},
      {"quillo://localhost.evil.example/", "quillo://localhost.evil.example"},
      {"http://127.0.0.1:5173/notes.html", "http://127.0.0.1:5173"},
      {"about:blank", ""},
      {"data:text/html,<p>", ""},
      {"quillo:///index.html", ""},
      {"", ""},
  };
  for (const auto& [url, origin] : cases) EXPECT_EQ(url_origin(url), origin) << url;
}

}  // namespace
}  // namespace quillo::framework
