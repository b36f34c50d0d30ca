// The program's command table on the in-memory framework backend, for the notes window's
// browser tests: the page's bridge stand-in hands each invoke over as one JSON line on standard
// input, {"id", "command", "args"}, and gets {"id", "resolved", "value"} back on standard
// output; every event the commands emit follows as {"event", "payload"} before the answer.
// With --mcp-host ORIGIN it also starts the MCP host as the setup hook does, answering the pages
// of that origin across origins, so the MCP commands report this run's host as it came up.
#include <iostream>
#include <string>
#include <string_view>

#include "program/program_commands.h"
#include "framework/testing/testing_app.h"
#include "mcp_host/http_host.h"

using quillo::OrderedJson;

int main(int argc, char** argv) {
  quillo::framework::AppBuilder builder;
  builder.invoke_handler([](quillo::framework::CommandInvocation& call) { return quillo::program::dispatch_command(call); });
  auto app = quillo::framework::testing::TestingApp::start(builder, {}).first;
  if (argc == 3 && std::string_view(argv[1]) == "--mcp-host") {
    app->set_page_origin(argv[2]);
    quillo::mcp_host::start_mcp_http_host(*app);
  } else if (argc != 1) {
    std::cerr << "usage: notes_command_host [--mcp-host ORIGIN]" << std::endl;
    return 2;
  }
  for (std::string line; std::getline(std::cin, line);) {
    OrderedJson request = OrderedJson::parse(line, nullptr, false);
    if (!request.is_object() || !request.contains("command")) {
      std::cout << OrderedJson{{"error", "not a request: " + line}}.dump() << std::endl;
      continue;
    }
    OrderedJson args = request.value("args", OrderedJson::object());
    auto settled = app->invoke(request["command"].get<std::string>(), args, "notes");
    for (const auto& emitted : app->events()) std::cout << OrderedJson{{"event", emitted.event}, {"payload", emitted.payload}}.dump() << '\n';
    app->clear_events();
    OrderedJson answer{{"id", request["id"]}, {"resolved", settled && settled->resolved}};
    answer["value"] = settled ? settled->value : OrderedJson("Command did not settle");
    std::cout << answer.dump() << std::endl;
  }
}
