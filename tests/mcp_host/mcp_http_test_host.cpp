// The desktop program's MCP host on its own, for the tests written against the official MCP
// client library: started exactly as the setup hook starts it, with an in-memory application
// in place of the windows. The port comes from QUILLO_NOTES_MCP_PORT or the settings file.
#include <unistd.h>

#include "framework/testing/testing_app.h"
#include "mcp_host/http_host.h"

int main() {
  auto app = quillo::framework::testing::TestingApp::create();
  quillo::mcp_host::start_mcp_http_host(*app);
  while (true) ::pause();
}
