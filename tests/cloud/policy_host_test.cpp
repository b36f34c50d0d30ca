// The policy fetch row against the pages' own stand-in of the policy host
// (web/test-servers/policy.mjs, run with Node): a forced fetch, then a revalidation with the
// entity tag it gave, through the program's dispatcher.
#include <gtest/gtest.h>

#include "program/program_commands.h"
#include "program/app_state.h"
#include "framework/testing/testing_app.h"
#include "node_stand_in.h"

namespace quillo::cloud {
namespace {

TEST(PolicyHostStandIn, AForcedFetchThenARevalidationWithItsEntityTag) {
  const std::string document = R"({"schemaVersion":1,"maintenance":{"enabled":true}})";
  testing::NodeStandIn stand_in("web/test-servers/policy.mjs", {"--document", document});
  // Must be read before any request is made: this first line gives the address and the tag, and it
  // shows that the child is ready.
  SortedJson started = stand_in.next_line();
  ASSERT_TRUE(started.is_object() && started.contains("url")) << "the stand-in did not start";
  const std::string url = started["url"].get<std::string>() + "/quillo-desktop.json";
  const std::string etag = started["etag"].get<std::string>();

  framework::AppBuilder builder;
  program::manage_app_state(builder);
  // Sends the calls through the program's own dispatcher, so the command name and the JSON field
  // names are tested along with the fetch.
  builder.invoke_handler([](framework::CommandInvocation& call) { return program::dispatch_command(call); });
  auto app = framework::testing::TestingApp::start(builder, {}).first;

  // The tag is passed although the fetch is forced. It must be ignored, which the missing
  // if-none-match header below confirms.
  auto forced = app->invoke("remote_control_fetch", OrderedJson{{"url", url}, {"timeoutMs", 3500}, {"etag", etag}, {"forceNetwork", true}});
  ASSERT_TRUE(forced.has_value() && forced->resolved) << (forced ? forced->value.dump() : "no answer");
  EXPECT_EQ(forced->value, (OrderedJson{{"status", 200}, {"ok", true}, {"body", document}, {"etag", etag}}));
  // Each fetch produces one output line, so one line is read after each call to keep requests and
  // answers paired.
  SortedJson first = stand_in.next_line();
  EXPECT_EQ(first["route"], "GET /quillo-desktop.json");
  EXPECT_TRUE(first["query"]["remoteControlTs"].is_string());
  EXPECT_EQ(first["headers"]["cache-control"], "no-cache, no-store, max-age=0");
  EXPECT_EQ(first["headers"]["pragma"], "no-cache");
  EXPECT_FALSE(first["headers"].contains("if-none-match"));

  // The spaces around the tag must be trimmed: the server has to receive the bare tag to answer
  // 304.
  auto revalidated = app->invoke("remote_control_fetch", OrderedJson{{"url", url}, {"timeoutMs", 3500}, {"etag", " " + etag + " "}, {"forceNetwork", false}});
  ASSERT_TRUE(revalidated.has_value() && revalidated->resolved) << (revalidated ? revalidated->value.dump() : "no answer");
  // A 304 is a resolved call and not an error, but ok is false and the body is null rather than an
  // empty string.
  EXPECT_EQ(revalidated->value, (OrderedJson{{"status", 304}, {"ok", false}, {"body", nullptr}, {"etag", etag}}));
  SortedJson second = stand_in.next_line();
  // An empty query shows that the timestamp is added only to forced fetches.
  EXPECT_EQ(second["query"], SortedJson::object());
  EXPECT_EQ(second["headers"]["if-none-match"], etag);
  EXPECT_FALSE(second["headers"].contains("cache-control"));
}

}  // namespace
}  // namespace quillo::cloud
