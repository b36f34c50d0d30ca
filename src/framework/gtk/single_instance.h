// The single-instance guard: the first start of the program holds a lock file and listens on a
// Unix socket beside it; a later start finds the lock taken and hands its command line and
// working folder over the socket, then ends.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/result.h"
#include "framework/start_request.h"

namespace quillo::framework::gtk {

// Held by the running instance for as long as it runs.
class InstanceGuard {
 public:
  InstanceGuard(int lock_fd, int listen_fd, std::filesystem::path socket_path);
  ~InstanceGuard();  // stops listening and removes the socket
  InstanceGuard(const InstanceGuard&) = delete;
  InstanceGuard& operator=(const InstanceGuard&) = delete;

  // Starts answering later starts; on_start runs on the guard's own thread for each of them.
  void listen(std::function<void(StartRequest)> on_start);

 private:
  void serve();

  int lock_fd_;
  int listen_fd_;
  int wake_fds_[2] = {-1, -1};
  std::filesystem::path socket_path_;
  std::function<void(StartRequest)> on_start_;
  std::thread thread_;
};

// Either makes this process the running instance (a guard) or hands `start` over to the
// instance that runs already (null: this process should end with status 0). The lock and the
// socket are named after the identifier inside `dir`, which is created when missing.
Result<std::unique_ptr<InstanceGuard>> claim_single_instance(const std::filesystem::path& dir,
                                                              const std::string& identifier,
                                                              const StartRequest& start);

}  // namespace quillo::framework::gtk
