// The model request row against the pages' own stand-in of the Generative Language service
// (web/test-servers/gemini.mjs, run with Node): the request the enhancement engine hands to the
// command, dispatched to a table whose row aims at the stand-in.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "cloud/cloud.h"
#include "commands/command_row.h"
#include "commands/command_table.h"
#include "commands/dispatch.h"
#include "commands/task_pool.h"
#include "program/app_state.h"
#include "framework/testing/testing_app.h"
#include "node_stand_in.h"

namespace quillo::cloud {
namespace {

// A missing file gives an empty text, on which the parser throws, so the test fails here and not
// later with an empty request.
OrderedJson enhancement_request_fixture() {
  std::ifstream file(testing::source_path("tests/cloud/data/gemini_enhancement_request.json"));
  std::stringstream text;
  text << file.rdbuf();
  return OrderedJson::parse(text.str());
}

TEST(GeminiStandIn, TheEnginesRequestReachesTheServiceWithTheKeyOnlyInItsHeader) {
  const std::string answer = "<final>The office is closed Friday.</final>";
  testing::NodeStandIn stand_in("web/test-servers/gemini.mjs", {"--answer", answer});
  SortedJson started = stand_in.next_line();
  ASSERT_TRUE(started.is_object() && started.contains("url")) << "the stand-in did not start";
  const std::string base_url = started["url"].get<std::string>();

  // The row captures the address by value, while the handler below refers to the table and the
  // pool. Those two are declared before the app so that they outlive it.
  commands::CommandTable table{{{commands::command(
      "gemini_generate_content", commands::RunsOn::Task, commands::params(commands::arg<GeminiGenerateRequest>("request")),
      [base_url](GeminiGenerateRequest request) { return gemini_generate_content(request, GeminiOptions{base_url}); })}}};
  commands::TaskPool pool;
  framework::AppBuilder builder;
  program::manage_app_state(builder);
  builder.invoke_handler([&](framework::CommandInvocation& call) { return commands::dispatch_command(table, pool, call); });
  auto app = framework::testing::TestingApp::start(builder, {}).first;

  const OrderedJson fixture = enhancement_request_fixture();
  const OrderedJson& sent = fixture["request"];
  struct Case {
    std::string model;
  };
  for (const Case& c : {Case{sent["model"].get<std::string>()}, Case{"tuned/gemini x"}}) {
    OrderedJson arguments = fixture;
    arguments["request"]["model"] = c.model;
    auto settled = app->invoke("gemini_generate_content", arguments);
    ASSERT_TRUE(settled.has_value());
    ASSERT_TRUE(settled->resolved) << settled->value.dump();
    EXPECT_EQ(settled->value, (OrderedJson{{"text", answer}}));

    // Each request yields one line, and it must be read in the same round, or the next round would
    // check the previous request.
    SortedJson received = stand_in.next_line();
    ASSERT_TRUE(received.is_object()) << c.model;
    EXPECT_EQ(received["route"], "POST /v1beta/models/{model}:generateContent");
    EXPECT_EQ(received["model"], c.model);
    // An empty query shows that the key did not also travel in the address.
    EXPECT_EQ(received["query"], SortedJson::object());
    EXPECT_EQ(received["headers"]["x-goog-api-key"], sent["apiKey"]);
    const SortedJson& body = received["json"];
    EXPECT_EQ(body["contents"], (SortedJson::array({{{"role", "user"}, {"parts", {{{"text", sent["userText"]}}}}}})));
    EXPECT_EQ(body["systemInstruction"], (SortedJson{{"parts", {{{"text", sent["systemInstruction"]}}}}}));
    // The number is 0.1 held as a 32-bit float and widened to a double, so a comparison with 0.1
    // would fail.
    EXPECT_EQ(body["generationConfig"], (SortedJson{{"temperature", 0.10000000149011612}}));
  }
}

}  // namespace
}  // namespace quillo::cloud
