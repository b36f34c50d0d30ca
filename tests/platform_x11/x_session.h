// A private X display for one test (Xvfb, optionally with openbox), the programs the tests
// deliver text to (zenity, xterm) and xclip as another clipboard program, all as child processes.
#pragma once

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#undef Status  // Xlib's macro would hide the program's own type

#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

// POSIX leaves this declaration to the program. Child reads it to hand the environment on.
extern char** environ;

namespace quillo::testing_x11 {

using namespace std::chrono_literals;

// Polls the condition until it holds or the limit passes; the answer is whether it held.
inline bool wait_for(const std::function<bool()>& condition, std::chrono::milliseconds limit = 10s) {
  // The steady clock keeps the limit right even when the system time is changed during a test.
  auto deadline = std::chrono::steady_clock::now() + limit;
  // The condition is tried before the deadline is looked at, so it runs at least once even with a
  // limit of zero.
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// A child process with its standard input and output on pipes.
class Child {
 public:
  // Starts argv[0], looked up on PATH, with standard error shared with the test. An empty display
  // leaves DISPLAY out of the child's environment altogether, which suits the X server itself. A
  // non-negative extra_fd appears in the child under the number extra_fd_target.
  Child(std::vector<std::string> argv, const std::string& display, int extra_fd_target = -1, int extra_fd = -1) {
    int in[2], out[2];
    // Close-on-exec keeps the original pipe ends out of the child; the copies made by dup2 lose
    // the flag and stay open. Without it the child would hold the writing end of its own input and
    // never see it end.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    if (extra_fd >= 0) posix_spawn_file_actions_adddup2(&actions, extra_fd, extra_fd_target);
    std::vector<std::string> env_strings;
    // An inherited DISPLAY is dropped, so that a child cannot end up on the desktop the tests are
    // run from.
    for (char** e = environ; *e; ++e)
      if (std::string(*e).rfind("DISPLAY=", 0) != 0) env_strings.emplace_back(*e);
    if (!display.empty()) env_strings.push_back("DISPLAY=" + display);
    std::vector<char*> env, args;
    // These are pointers into the strings above, so env_strings and argv must not change from here
    // until the spawn has returned.
    for (auto& s : env_strings) env.push_back(s.data());
    env.push_back(nullptr);
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    // posix_spawnp returns the error number itself instead of setting errno. The result is looked
    // at only after the child's pipe ends are closed here.
    int spawned = ::posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    // Only the parent's ends are kept. Since its copy of the child's output end is closed,
    // read_output can see the end of the stream when the child finishes.
    stdin_ = in[1];
    stdout_ = out[0];
    if (spawned != 0) throw std::runtime_error("cannot start " + argv[0]);
  }
  Child(const Child&) = delete;
  // Asks the child to end and then waits for it, so no zombie stays behind. This blocks for as
  // long as the child takes to react to SIGTERM. After wait() the pid is -1 and nothing is
  // signalled.
  ~Child() {
    if (stdin_ >= 0) ::close(stdin_);
    if (stdout_ >= 0) ::close(stdout_);
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  // A pipe may take only part of the text at once, hence the loop. Closing is what tells a reader
  // such as xclip that the text is complete.
  void write_and_close_input(const std::string& text) {
    for (std::size_t done = 0; done < text.size();) {
      ssize_t n = ::write(stdin_, text.data() + done, text.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::close(stdin_);
    // Marks the descriptor as gone, so the destructor does not close a number that has been given
    // to another file since.
    stdin_ = -1;
  }

  // Everything the child writes until it closes its output (or the limit passes).
  std::string read_output(std::chrono::milliseconds limit = 10s) {
    std::string text;
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      // The limit covers the whole reading, not each piece: with 10 s allowed and 4 s used, the
      // next poll waits at most 6 s.
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd fd{stdout_, POLLIN, 0};
      // A timeout and an error both end the loop, and the text read so far is returned, so the
      // caller cannot tell them from a normal end.
      if (::poll(&fd, 1, static_cast<int>(left.count())) <= 0) break;
      char buffer[4096];
      ssize_t n = ::read(stdout_, buffer, sizeof buffer);
      if (n <= 0) break;
      text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
  }

  // Gives the exit code, or -1 when the child did not exit by itself, for instance when a signal
  // ended it. Call it once at most: with the pid at -1, waitpid would wait for any child of the
  // test.
  int wait() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  int stdout_ = -1;
};

// An Xvfb of the test's own, and a connection of the test's own to it for looking at it.
class XSession {
 public:
  // Xvfb chooses a free display number and writes it to descriptor 3, followed by a newline; "99"
  // gives the name ":99". Tests running side by side therefore do not compete for a number.
  XSession() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    server_.emplace(std::vector<std::string>{"Xvfb", "-displayfd", "3", "-screen", "0", "1280x800x24", "-nolisten",
                                             "tcp"},
                    "", 3, fds[1]);
    ::close(fds[1]);
    // Reads byte by byte up to the newline, waiting up to 10 s for each byte. The test's copy of
    // the writing end is closed already, so a server that dies early ends the loop at once with an
    // empty number.
    std::string number;
    char c;
    pollfd fd{fds[0], POLLIN, 0};
    while (::poll(&fd, 1, 10000) > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n') number.push_back(c);
    ::close(fds[0]);
    if (number.empty()) throw std::runtime_error("Xvfb did not start");
    name_ = ":" + number;
    display_ = XOpenDisplay(name_.c_str());
    if (!display_) throw std::runtime_error("cannot open " + name_);
  }
  // The connection is closed while the server is still running, since the server member is
  // destroyed only after this body. Xlib ends the whole process when it finds its server gone.
  ~XSession() {
    window_manager_.reset();
    if (display_) XCloseDisplay(display_);
  }

  const std::string& name() const { return name_; }
  Display* display() const { return display_; }

  // Starts openbox and waits until it has taken over the screen.
  void start_window_manager() {
    window_manager_.emplace(std::vector<std::string>{"openbox", "--sm-disable"}, name_);
    // By the window manager convention, this property on the root window names a window of the
    // running manager, so a non-zero value means that openbox is ready.
    Atom check = XInternAtom(display_, "_NET_SUPPORTING_WM_CHECK", False);
    if (!wait_for([&] { return window_property(DefaultRootWindow(display_), check).value_or(0) != 0; }))
      throw std::runtime_error("openbox did not start");
  }

  // Reads a single 32-bit item, or nullopt when the property is missing or has another format.
  // Xlib returns such items as unsigned long, which is 8 bytes wide on 64-bit Linux, hence the
  // cast below.
  std::optional<unsigned long> window_property(Window window, Atom property) {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    std::optional<unsigned long> value;
    if (XGetWindowProperty(display_, window, property, 0, 1, False, AnyPropertyType, &type, &format, &count, &after,
                           &data) == Success &&
        data && format == 32 && count == 1)
      value = reinterpret_cast<unsigned long*>(data)[0];
    if (data) XFree(data);
    return value;
  }

  // The client window whose title is `title` (searched below every top-level), 0 when none.
  Window window_titled(const std::string& title) { return find_titled(DefaultRootWindow(display_), title); }

  // Returns 0 when no such window turns up within the default limit, so callers have to check the
  // result.
  Window wait_for_window(const std::string& title) {
    Window found = 0;
    wait_for([&] { return (found = window_titled(title)) != 0; });
    return found;
  }

  // The clipboard's text as xclip reads it.
  std::string xclip_output() {
    Child xclip({"xclip", "-o", "-selection", "clipboard"}, name_);
    // The output is read to its end before waiting; a child blocked on a full pipe would otherwise
    // never exit.
    std::string text = xclip.read_output();
    xclip.wait();
    return text;
  }

  // xclip holding `text` on the clipboard until it loses it; returns once xclip owns it.
  std::unique_ptr<Child> xclip_holding(const std::string& text) {
    // With -quiet xclip stays in the foreground, so the process held here is the clipboard's
    // owner. By default it forks into the background, and ending the Child would not end the
    // owner.
    auto xclip = std::make_unique<Child>(std::vector<std::string>{"xclip", "-i", "-selection", "clipboard", "-quiet"},
                                         name_);
    xclip->write_and_close_input(text);
    Atom clipboard = XInternAtom(display_, "CLIPBOARD", False);
    if (!wait_for([&] { return XGetSelectionOwner(display_, clipboard) != None; }))
      throw std::runtime_error("xclip did not take the clipboard");
    return xclip;
  }

 private:
  // Searches depth first and returns the first match. The descent is needed because a window
  // manager puts client windows inside frames of its own.
  Window find_titled(Window window, const std::string& title) {
    Atom net_name = XInternAtom(display_, "_NET_WM_NAME", False);
    Atom utf8 = XInternAtom(display_, "UTF8_STRING", False);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    bool match = false;
    // The length is counted in 32-bit units, so up to 4096 bytes of the title are read.
    if (XGetWindowProperty(display_, window, net_name, 0, 1024, False, utf8, &type, &format, &count, &after,
                           &data) == Success &&
        data)
      match = std::string(reinterpret_cast<char*>(data), count) == title;
    if (data) XFree(data);
    if (!match) {
      // Falls back to the older WM_NAME property for windows whose _NET_WM_NAME is missing or
      // different.
      char* name = nullptr;
      if (XFetchName(display_, window, &name) && name) {
        match = title == name;
        XFree(name);
      }
    }
    if (match) return window;
    Window root, parent, *children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(display_, window, &root, &parent, &children, &n)) return 0;
    Window found = 0;
    for (unsigned int i = 0; i < n && !found; ++i) found = find_titled(children[i], title);
    if (children) XFree(children);
    return found;
  }

  std::optional<Child> server_;
  std::string name_;
  Display* display_ = nullptr;
  std::optional<Child> window_manager_;
};

}  // namespace quillo::testing_x11
