// A loopback stand-in of the pages (web/test-servers/*.mjs) run as a Node child process: its
// first output line names its address, every later line is one request it received, as JSON.
// Closing its input ends it.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "core/json.h"

namespace quillo::cloud::testing {

// A file of the source tree (QUILLO_SOURCE_DIR, else the working folder).
std::string source_path(const std::string& relative);

class NodeStandIn {
 public:
  // script: relative to the source tree, e.g. "web/test-servers/policy.mjs".
  NodeStandIn(const std::string& script, const std::vector<std::string>& arguments);
  ~NodeStandIn();
  NodeStandIn(const NodeStandIn&) = delete;
  NodeStandIn& operator=(const NodeStandIn&) = delete;

  // The next output line as JSON, or null when none came within 20 s.
  SortedJson next_line();

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  std::string buffered_;
};

}  // namespace quillo::cloud::testing
