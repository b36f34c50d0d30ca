// The desktop program's MCP host on its own, for the tests written against the official MCP
// client library: started exactly as the setup hook starts it, with an in-memory application
// in place of the windows. The port comes from QUILLO_NOTES_MCP_PORT or the settings file.
// Usage: mcp_http_test_host [--page-origin ORIGIN] — the origin whose pages the host answers
// across origins (default: the program's own, quillo://localhost), for tests that serve the
// pages from a loopback HTTP server. It prints this run's identity, which every answer names,
// as one line "instance {id}" on standard output.
#include <unistd.h>

#include <cstdio>
#include <string_view>

#include "framework/testing/testing_app.h"
#include "mcp_host/http_host.h"

int main(int argc, char** argv) {
  auto app = quillo::framework::testing::TestingApp::create();
  if (argc == 3 && std::string_view(argv[1]) == "--page-origin") {
    app->set_page_origin(argv[2]);
  } else if (argc != 1) {
    std::fprintf(stderr, "usage: mcp_http_test_host [--page-origin ORIGIN]\n");
    return 2;
  }
  quillo::mcp_host::start_mcp_http_host(*app);
  std::printf("instance %s\n", app->state().try_get<quillo::mcp_host::McpHostStatus>()->instance().c_str());
  std::fflush(stdout);
  while (true) ::pause();
}
