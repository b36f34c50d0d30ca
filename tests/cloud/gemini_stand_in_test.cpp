// The model request row against the pages' own stand-in of the Generative Language service
// (web/test-servers/gemini.mjs, run with Node): the request the enhancement engine hands to the
// command, dispatched to a table whose row aims at the stand-in.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "cloud/cloud.h"
#include "commands/command_row.h"
#include "commands/command_table.h"
#include "commands/dispatch.h"
#include "commands/task_pool.h"
#include "program/app_state.h"
#include "framework/testing/testing_app.h"

extern char** environ;

namespace quillo::cloud {
namespace {

std::string source_path(const std::string& relative) {
  const char* root = std::getenv("QUILLO_SOURCE_DIR");
  return std::string(root ? root : ".") + "/" + relative;
}

// The stand-in as a child process: its first output line names its address, every later line is
// one request it received. Closing its input ends it.
class GeminiStandIn {
 public:
  explicit GeminiStandIn(const std::string& answer) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::vector<std::string> arguments{"node", source_path("web/test-servers/gemini.mjs"), "--answer", answer};
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    int spawned = ::posix_spawnp(&pid_, "node", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    input_ = in[1];
    output_ = out[0];
    if (spawned != 0) pid_ = -1;
  }

  ~GeminiStandIn() {
    if (input_ >= 0) ::close(input_);
    if (output_ >= 0) ::close(output_);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }

  // The next output line as JSON, or null when none came within 20 s.
  SortedJson next_line() {
    while (buffered_.find('\n') == std::string::npos) {
      pollfd ready{output_, POLLIN, 0};
      if (::poll(&ready, 1, 20000) <= 0) return nullptr;
      char chunk[65536];
      ssize_t n = ::read(output_, chunk, sizeof chunk);
      if (n <= 0) return nullptr;
      buffered_.append(chunk, static_cast<std::size_t>(n));
    }
    std::size_t end = buffered_.find('\n');
    std::string line = buffered_.substr(0, end);
    buffered_.erase(0, end + 1);
    return SortedJson::parse(line, nullptr, false);
  }

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  std::string buffered_;
};

OrderedJson enhancement_request_fixture() {
  std::ifstream file(source_path("tests/cloud/data/gemini_enhancement_request.json"));
  std::stringstream text;
  text << file.rdbuf();
  return OrderedJson::parse(text.str());
}

TEST(GeminiStandIn, TheEnginesRequestReachesTheServiceWithTheKeyOnlyInItsHeader) {
  const std::string answer = "<final>The office is closed Friday.</final>";
  GeminiStandIn stand_in(answer);
  SortedJson started = stand_in.next_line();
  ASSERT_TRUE(started.is_object() && started.contains("url")) << "the stand-in did not start";
  const std::string base_url = started["url"].get<std::string>();

  commands::CommandTable table{{{commands::command(
      "gemini_generate_content", commands::RunsOn::Task, commands::params(commands::arg<GeminiGenerateRequest>("request")),
      [base_url](GeminiGenerateRequest request) { return gemini_generate_content(request, GeminiOptions{base_url}); })}}};
  commands::TaskPool pool;
  framework::AppBuilder builder;
  builder.manage(std::make_shared<program::AppState>());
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

    SortedJson received = stand_in.next_line();
    ASSERT_TRUE(received.is_object()) << c.model;
    EXPECT_EQ(received["route"], "POST /v1beta/models/{model}:generateContent");
    EXPECT_EQ(received["model"], c.model);
    EXPECT_EQ(received["query"], SortedJson::object());
    EXPECT_EQ(received["headers"]["x-goog-api-key"], sent["apiKey"]);
    const SortedJson& body = received["json"];
    EXPECT_EQ(body["contents"], (SortedJson::array({{{"role", "user"}, {"parts", {{{"text", sent["userText"]}}}}}})));
    EXPECT_EQ(body["systemInstruction"], (SortedJson{{"parts", {{{"text", sent["systemInstruction"]}}}}}));
    EXPECT_EQ(body["generationConfig"], (SortedJson{{"temperature", 0.10000000149011612}}));
  }
}

}  // namespace
}  // namespace quillo::cloud
