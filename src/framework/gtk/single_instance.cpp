/*
 * Lets one process per identifier run and passes later starts on to it. A file lock decides who is
 * first; the winner binds a Unix socket next to the lock file, and a loser connects to it, sends
 * its start request as one line and waits for an acknowledgement. The winner's InstanceGuard holds
 * lock and socket for its lifetime and, after listen(), answers starts one at a time on its own
 * thread. A pipe wakes that thread when the guard is destroyed.
 */
#include "framework/gtk/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>


namespace quillo::framework::gtk {

namespace {

constexpr std::size_t kLargestRequest = 1 << 20;
constexpr const char* kAcknowledgement = "ok\n";

// Reads errno, so it has to be called before close() or anything else that may change it.
std::string system_error(const std::string& what) { return what + ": " + std::strerror(errno); }

Result<sockaddr_un> socket_address(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string& text = path.native();
  // A path exactly as long as the field is refused too, since the terminating null needs a byte.
  if (text.size() >= sizeof(address.sun_path)) return err("the single-instance socket path is too long: " + text);
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return address;
}

// Applies to each single send or recv, not to a whole exchange. 1500 ms becomes 1 s and 500000 µs.
void set_timeout(int fd, std::chrono::milliseconds timeout) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

bool write_all(int fd, const std::string& text) {
  std::size_t sent = 0;
  while (sent < text.size()) {
    // A send may take only part of the text, hence the loop; MSG_NOSIGNAL turns a closed peer into
    // an error instead of a SIGPIPE that would end the process.
    ssize_t n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

// Reads until end of stream or a line feed, at most `limit` bytes.
std::optional<std::string> read_line(int fd, std::size_t limit) {
  std::string text;
  char buffer[4096];
  while (text.size() <= limit) {
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    // A timeout set by set_timeout also ends here, as an error.
    if (n < 0) return std::nullopt;
    // A peer that closes without a line feed still yields what it sent, possibly an empty string.
    if (n == 0) return text;
    text.append(buffer, static_cast<std::size_t>(n));
    if (auto end = text.find('\n'); end != std::string::npos) return text.substr(0, end);
  }
  return std::nullopt;
}

Status hand_over(const std::filesystem::path& socket_path, const StartRequest& start) {
  auto address = socket_address(socket_path);
  if (!address) return std::move(address).take_error();
  std::string line = encode_start_request(start) + "\n";
  // The running instance may be between taking the lock and listening: try for a while.
  std::string last_error;
  // 50 attempts 100 ms apart, so about five seconds before giving up.
  for (int attempt = 0; attempt < 50; ++attempt) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return err(system_error("cannot create the single-instance socket"));
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof(sockaddr_un)) == 0) {
      set_timeout(fd, std::chrono::seconds(5));
      bool sent = write_all(fd, line);
      std::optional<std::string> reply = sent ? read_line(fd, 64) : std::nullopt;
      ::close(fd);
      // read_line strips the line feed, so it is put back for the comparison.
      if (reply && *reply + "\n" == kAcknowledgement) return {};
      // Once connected there is no further attempt: the running instance may already have acted on
      // the request, and a repeat could deliver it twice.
      return err("the running instance did not take the hand-over");
    }
    last_error = system_error("cannot reach the running instance");
    ::close(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return err(last_error);
}

}  // namespace

// Takes ownership of both descriptors and of the socket file.
InstanceGuard::InstanceGuard(int lock_fd, int listen_fd, std::filesystem::path socket_path)
    : lock_fd_(lock_fd), listen_fd_(listen_fd), socket_path_(std::move(socket_path)) {}

// The order matters. The thread is woken and joined before the descriptors it polls are closed,
// and the socket file is removed while the lock is still held: were the lock released first, a new
// instance could bind its own socket and have it deleted here.
InstanceGuard::~InstanceGuard() {
  if (thread_.joinable()) {
    char wake = 1;
    (void)!::write(wake_fds_[1], &wake, 1);
    thread_.join();
  }
  for (int fd : wake_fds_)
    if (fd >= 0) ::close(fd);
  ::close(listen_fd_);
  ::unlink(socket_path_.c_str());
  ::close(lock_fd_);  // releases the lock
}

// on_start runs on the guard's thread, not on the caller's, so it has to pass work for the main
// loop on to it.
void InstanceGuard::listen(std::function<void(StartRequest)> on_start) {
  on_start_ = std::move(on_start);
  if (::pipe2(wake_fds_, O_CLOEXEC) != 0) return;
  thread_ = std::thread([this] { serve(); });
}

void InstanceGuard::serve() {
  for (;;) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_fds_[0], POLLIN, 0}};
    // No timeout: the thread sleeps until a start arrives or the destructor writes to the pipe.
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Checked first, so that shutting down wins over a start that is waiting.
    if (fds[1].revents) return;
    if (!(fds[0].revents & POLLIN)) continue;
    int peer = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (peer < 0) continue;
    // Only a start by the same user may hand over.
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(peer, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 || credentials.uid != ::getuid()) {
      ::close(peer);
      continue;
    }
    // Starts are served one after another, so a silent peer must not hold up the next one, nor the
    // destructor's join, without end.
    set_timeout(peer, std::chrono::seconds(2));
    std::optional<std::string> line = read_line(peer, kLargestRequest);
    std::optional<StartRequest> request = line ? decode_start_request(*line) : std::nullopt;
    // A request that cannot be read gets no acknowledgement, and the starting process reports that
    // the hand-over failed.
    if (request) {
      on_start_(std::move(*request));
      write_all(peer, kAcknowledgement);
    }
    ::close(peer);
  }
}

// Gives a guard to the first instance, a null pointer when the start was handed to a running one,
// and an error otherwise. The caller must tell the null pointer from an error and keep the guard
// for as long as it runs.
Result<std::unique_ptr<InstanceGuard>> claim_single_instance(const std::filesystem::path& dir,
                                                              const std::string& identifier,
                                                              const StartRequest& start) {
  std::error_code error;
  // The mode is set only on a folder created here; an existing one keeps its own.
  if (!std::filesystem::exists(dir, error)) {
    std::filesystem::create_directories(dir, error);
    if (error) return err("cannot create the folder " + dir.string() + ": " + error.message());
    ::chmod(dir.c_str(), 0700);
  }
  std::filesystem::path lock_path = dir / (identifier + ".lock");
  std::filesystem::path socket_path = dir / (identifier + ".sock");
  // Close-on-exec matters for the lock: a child program that inherited this descriptor would keep
  // the lock held after this process had ended.
  int lock_fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock_fd < 0) return err(system_error("cannot open " + lock_path.string()));
  // Non-blocking, so a held lock shows at once as EWOULDBLOCK. The kernel drops the lock when its
  // holder dies, so a leftover lock file does no harm.
  if (::flock(lock_fd, LOCK_EX | LOCK_NB) != 0) {
    // close() may overwrite errno, which both the test and the message below need.
    int lock_error = errno;
    ::close(lock_fd);
    if (lock_error != EWOULDBLOCK) {
      errno = lock_error;
      return err(system_error("cannot lock " + lock_path.string()));
    }
    Status handed = hand_over(socket_path, start);
    if (!handed) return std::move(handed).take_error();
    return std::unique_ptr<InstanceGuard>();
  }
  // From here this process holds the lock, so a socket file at this path has no live owner and can
  // be replaced.
  auto address = socket_address(socket_path);
  if (!address) {
    ::close(lock_fd);
    return std::move(address).take_error();
  }
  ::unlink(socket_path.c_str());  // left behind by an instance that ended without cleaning up
  int listen_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Once this succeeds the kernel queues up to about 8 connections, so a second start can already
  // connect before listen() on the guard starts the thread; it then waits for its reply.
  if (listen_fd < 0 || ::bind(listen_fd, reinterpret_cast<const sockaddr*>(&*address), sizeof(sockaddr_un)) != 0 ||
      ::listen(listen_fd, 8) != 0) {
    // Built before the descriptors are closed, while errno still tells of the failed call.
    std::string message = system_error("cannot listen on " + socket_path.string());
    if (listen_fd >= 0) ::close(listen_fd);
    ::close(lock_fd);
    return err(message);
  }
  return std::make_unique<InstanceGuard>(lock_fd, listen_fd, socket_path);
}

}  // namespace quillo::framework::gtk
