// The three cloud rows called through the program's dispatcher: argument decoding, the task
// answers and their JSON.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include "program/program_commands.h"
#include "context/services.h"
#include "program/app_state.h"
#include "framework/service_addresses.h"
#include "framework/testing/testing_app.h"
#include "loopback_server.h"

namespace quillo::cloud {
namespace {

using framework::testing::TestingApp;
using testing::LoopbackServer;
using testing::reply;

// The program's table with the built-in service addresses, or those given.
std::shared_ptr<TestingApp> start_program_app(std::map<std::string, std::string> overrides = {}) {
  // Each entry holds the name, the address in effect and the default, and an override replaces
  // just the middle one. The loop walks the defaults, so an override under an unknown name is
  // dropped without notice and the default stays in force.
  framework::ServiceAddresses addresses;
  for (const auto& service : context::builtin_service_defaults()) {
    auto given = overrides.find(service.name);
    addresses.services.push_back(
        {service.name, given == overrides.end() ? service.address : given->second, service.address});
  }
  framework::AppBuilder builder;
  program::manage_app_state(builder);
  // The shared object takes over the list by move, so `addresses` must not be read after this
  // line.
  builder.manage(std::make_shared<framework::ServiceAddresses>(std::move(addresses)));
  builder.invoke_handler([](framework::CommandInvocation& call) { return program::dispatch_command(call); });
  return TestingApp::start(builder, {}).first;
}

TEST(CloudCommands, RejectMalformedArgumentsBeforeTheBodyRuns) {
  auto app = start_program_app();
  struct Case {
    const char* command;
    const char* arguments;
    const char* rejection;
  };
  // The rows separate an argument that is absent altogether ("missing required key") from one that
  // is present but lacks a field ("missing field") or holds a value out of range, such as -5 for
  // an unsigned number. In each the rejection names the argument and the command before the
  // detail.
  const Case cases[] = {
      {"gemini_generate_content", "{}",
       "invalid args `request` for command `gemini_generate_content`: command gemini_generate_content missing required "
       "key request"},
      {"gemini_generate_content", R"({"request":{"apiKey":"k","userText":"t"}})",
       "invalid args `request` for command `gemini_generate_content`: missing field `model`"},
      {"send_support_request", R"({"request":{"intent":"","topic":"","priority":"","email":"","title":"","details":""}})",
       "invalid args `request` for command `send_support_request`: missing field `tags`"},
      {"remote_control_fetch", R"({"url":"https://example.com/p","timeoutMs":-5,"forceNetwork":false})",
       "invalid args `timeoutMs` for command `remote_control_fetch`: invalid value: integer `-5`, expected u64"},
      {"remote_control_fetch", R"({"url":"https://example.com/p","timeoutMs":3500,"etag":null})",
       "invalid args `forceNetwork` for command `remote_control_fetch`: command remote_control_fetch missing required "
       "key forceNetwork"},
  };
  for (const auto& c : cases) {
    auto settled = app->invoke(c.command, OrderedJson::parse(c.arguments));
    // An invocation may come back without an answer, so this check has to stop the test before the
    // optional is dereferenced.
    ASSERT_TRUE(settled.has_value()) << c.command;
    EXPECT_FALSE(settled->resolved) << c.arguments;
    EXPECT_EQ(settled->value, c.rejection);
  }
}

TEST(CloudCommands, BodiesAnswerFromTheirTasks) {
  auto app = start_program_app();
  // A key of one blank is a valid string, so it passes the decoding tested above and is turned
  // down by the command's body. The answer is then the body's bare sentence, without the "invalid
  // args" prefix.
  auto blank_key = app->invoke("gemini_generate_content",
                               OrderedJson::parse(R"({"request":{"apiKey":" ","model":"m","userText":"t"}})"));
  ASSERT_TRUE(blank_key.has_value());
  EXPECT_FALSE(blank_key->resolved);
  EXPECT_EQ(blank_key->value, "Gemini API key is missing.");

  ::unsetenv("QUILLO_RESEND_API_KEY");
  ::unsetenv("RESEND_API_KEY");
  // Both variables are cleared first, so that a key set on the machine cannot change this answer.
  // They stay cleared for the rest of the process.
  auto no_key = app->invoke("send_support_request", OrderedJson::parse(R"({"request":{"intent":"i","topic":"t",
      "priority":"p","email":"a@b.test","title":"T","details":"D","tags":[]}})"));
  ASSERT_TRUE(no_key.has_value());
  EXPECT_EQ(no_key->value, "Resend API key is not configured.");

  LoopbackServer server;
  server.script(reply(200, "OK", R"({"schemaVersion":1})", {{"ETag", "\"v3\""}}));
  OrderedJson arguments{{"url", server.base_url() + "/policy.json"}, {"timeoutMs", 3500}, {"etag", nullptr},
                        {"forceNetwork", false}};
  auto fetched = app->invoke("remote_control_fetch", arguments);
  ASSERT_TRUE(fetched.has_value());
  ASSERT_TRUE(fetched->resolved) << fetched->value;
  // Comparing the dumped text also pins the order of the keys. The fetched body is passed on as a
  // string and not as parsed JSON, hence the escaped quotes inside it, and the ETag keeps the
  // quotes that belong to its value.
  EXPECT_EQ(fetched->value.dump(), R"({"status":200,"ok":true,"body":"{\"schemaVersion\":1}","etag":"\"v3\""})");
}

// The Gemini and support e-mail rows send to the program's effective addresses, so an accepted
// override reaches the loopback server in place of the public host.
TEST(CloudCommands, RequestsGoToTheEffectiveServiceAddresses) {
  // The servers are declared before the app and so are destroyed after it, which keeps them
  // listening for as long as the app exists.
  LoopbackServer gemini, email;
  gemini.script(reply(200, "OK", R"({"candidates":[{"content":{"parts":[{"text":" rewritten "}]}}]})"));
  email.script(reply(200, "OK", R"({"id":"e1"})"));
  // The added path shows that an override may have one of its own: "/proxy" has to stay in front
  // of "/v1beta/models/m:generateContent" in the request line below.
  auto app = start_program_app({{"gemini", gemini.base_url() + "/proxy"}, {"email", email.base_url()}});

  auto generated = app->invoke("gemini_generate_content",
                               OrderedJson::parse(R"({"request":{"apiKey":"k","model":"m","userText":"t"}})"));
  ASSERT_TRUE(generated.has_value());
  ASSERT_TRUE(generated->resolved) << generated->value;
  EXPECT_EQ(generated->value, OrderedJson({{"text", "rewritten"}}));
  ASSERT_EQ(gemini.requests().size(), 1u);
  EXPECT_EQ(gemini.requests()[0].request_line, "POST /proxy/v1beta/models/m:generateContent HTTP/1.1");

  ::setenv("QUILLO_RESEND_API_KEY", "re_test", 1);
  // The key is in the environment just for this call and is removed before the checks. A failing
  // ASSERT leaves the test at once and would otherwise leave the key set for tests that expect
  // none.
  auto sent = app->invoke("send_support_request", OrderedJson::parse(R"({"request":{"intent":"i","topic":"t",
      "priority":"p","email":"a@b.test","title":"T","details":"D","tags":[]}})"));
  ::unsetenv("QUILLO_RESEND_API_KEY");
  ASSERT_TRUE(sent.has_value());
  ASSERT_TRUE(sent->resolved) << sent->value;
  ASSERT_EQ(email.requests().size(), 1u);
  EXPECT_EQ(email.requests()[0].request_line, "POST /emails HTTP/1.1");
}

}  // namespace
}  // namespace quillo::cloud
