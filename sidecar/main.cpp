#include <csignal>
#include <string>
#include <vector>

#include "sidecar/stdio_server.h"

int main(int argc, char** argv) {
  // A client that goes away must make the write fail (and the program exit 1), not kill it.
  std::signal(SIGPIPE, SIG_IGN);
  return quillo::sidecar::run_sidecar_main(std::vector<std::string>(argv + 1, argv + argc));
}
