// The console program quillo-notes-mcp-server: the notes MCP server over standard input and
// output, one JSON message per line each way. MCP clients start it as `serve --stdio`.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "core/result.h"

namespace quillo::sidecar {

inline constexpr const char* kUsageLine = "Usage: quillo-notes-mcp-server serve --stdio";

// Reads lines until the end of input, answering each request on its own line and flushing
// after each; blank lines are skipped, notifications get no line. Ends with an error sentence
// at the first line that is not one JSON value or not UTF-8, or when reading or writing fails.
Status run_stdio_server(std::FILE* input, std::FILE* output);

// The exit status: 0 at the end of input, 1 after a failure of the loop (its sentence on
// standard error), 2 with the usage line when no argument is "--stdio".
int run_sidecar_main(const std::vector<std::string>& arguments);

}  // namespace quillo::sidecar
