#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "sidecar/stdio_server.h"

int main(int argc, char** argv) {
#ifdef _WIN32
  // The wire carries bytes: no CR LF translation, and a Ctrl+Z byte is no end of input.
  for (std::FILE* stream : {stdin, stdout, stderr}) ::_setmode(::_fileno(stream), _O_BINARY);
#else
  // A client that goes away must make the write fail (and the program exit 1), not kill it.
  std::signal(SIGPIPE, SIG_IGN);
#endif
  return quillo::sidecar::run_sidecar_main(std::vector<std::string>(argv + 1, argv + argc));
}
