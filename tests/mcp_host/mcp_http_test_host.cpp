// The desktop program's MCP host on its own, built for Linux and for Windows.
//
// Without options it is started exactly as the setup hook starts it, with an in-memory
// application in place of the windows, for the tests written against the official MCP client
// library; the port comes from QUILLO_NOTES_MCP_PORT or the settings file. It prints this run's
// identity, which every answer names, as one line "instance {id}" on standard output.
//   mcp_http_test_host [--page-origin ORIGIN]
// --page-origin: the origin whose pages the host answers across origins (default: the
// program's own, quillo://localhost), for tests that serve the pages from a loopback server.
//
// With --free-port it serves the raw-socket tests of the host (tests/mcp_host/http_host_test.cpp)
// from another process: it binds a free port of 127.0.0.1, prints "port {port}", and serves
// with the limits given, writing its failure lines to standard error.
//   mcp_http_test_host --free-port [--page-origin ORIGIN] [--instance ID] [--max-connections N]
//     [--max-body-bytes N] [--body-budget-bytes N] [--parse-budget-bytes N] [--receive-ms N]
//     [--head-ms N] [--failure-interval-ms N] [--peers any]
// --peers any: every peer counts as our user. Wine's TCP table names no process as the owner of
// a connection, so under Wine the Windows peer check refuses every peer; the check has tests of
// its own (tests/platform_win32/peer_user_test.cpp).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>

#include "framework/testing/testing_app.h"
#include "mcp_host/http_host.h"

namespace {

using namespace quillo::mcp_host;
using quillo::Result;

int usage() {
  std::fprintf(stderr, "usage: mcp_http_test_host [--page-origin ORIGIN] | --free-port [OPTION VALUE]...\n");
  return 2;
}

int serve_on_a_free_port(int argc, char** argv) {
  auto app = quillo::framework::testing::TestingApp::create();
  HttpHostOptions options;
  options.page_origin = app->page_origin();
  options.store_changed = [app] { (void)app->emit(quillo::notes_file::kStoreChangedEvent, nullptr); };
  for (int i = 2; i + 1 < argc; i += 2) {
    const std::string_view name = argv[i];
    const std::string value = argv[i + 1];
    const auto number = [&] { return static_cast<std::size_t>(std::strtoull(value.c_str(), nullptr, 10)); };
    const auto milliseconds = [&] { return std::chrono::milliseconds(number()); };
    if (name == "--page-origin") options.page_origin = value;
    else if (name == "--instance") options.status = std::make_shared<McpHostStatus>(value);
    else if (name == "--max-connections") options.max_connections = number();
    else if (name == "--max-body-bytes") options.max_body_bytes = number();
    else if (name == "--body-budget-bytes") options.body_budget_bytes = number();
    else if (name == "--parse-budget-bytes") options.parse_budget_bytes = number();
    else if (name == "--receive-ms") options.receive_time_limit = milliseconds();
    else if (name == "--head-ms") options.head_time_limit = milliseconds();
    else if (name == "--failure-interval-ms") options.failure_report_interval = milliseconds();
    else if (name == "--peers" && value == "any") options.peer_is_same_user = [](net::Socket) { return Result<bool>(true); };
    else return usage();
  }
  if (argc % 2 != 0) return usage();
  auto listener = bind_mcp_listener(0);
  if (!listener) {
    std::fprintf(stderr, "%s\n", listener.error().c_str());
    return 1;
  }
  std::printf("port %u\n", static_cast<unsigned>(listener->port()));
  std::fflush(stdout);
  serve_mcp_listener(std::move(listener).value(), std::move(options));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::string_view(argv[1]) == "--free-port") return serve_on_a_free_port(argc, argv);
  auto app = quillo::framework::testing::TestingApp::create();
  if (argc == 3 && std::string_view(argv[1]) == "--page-origin") {
    app->set_page_origin(argv[2]);
  } else if (argc != 1) {
    return usage();
  }
  start_mcp_http_host(*app);
  std::printf("instance %s\n", app->state().try_get<McpHostStatus>()->instance().c_str());
  std::fflush(stdout);
  while (true) std::this_thread::sleep_for(std::chrono::hours(1));
}
