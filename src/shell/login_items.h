// Launch at login: whether the program is started when the user logs in. Each platform keeps the
// choice in its own place; the page pushes its stored switch at every start and on every change.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace quillo::shell {

class LoginItems {
 public:
  virtual ~LoginItems() = default;
  virtual Status set_launch_at_login(bool enabled) = 0;
};

inline constexpr const char* kPathNotUnicode = "App executable path is not valid Unicode";
inline constexpr const char* kEnableFailed = "Failed to enable launch at login";

// Windows: the value "Quillo" under the per-user Run key, holding the quoted executable path,
// written and deleted with the system's reg tool.

// Starts a program with these arguments (each one argument of the child) and waits for it.
class ProcessRunner {
 public:
  virtual ~ProcessRunner() = default;
  // The exit status, or the system's error text when the program cannot be started.
  virtual Result<int> run(const std::string& program, const std::vector<std::string>& arguments) = 0;
};

inline constexpr const char* kRunKey = R"(HKCU\Software\Microsoft\Windows\CurrentVersion\Run)";

std::vector<std::string> reg_add_arguments(std::string_view executable_path);
std::vector<std::string> reg_delete_arguments();

class RunKeyLoginItems final : public LoginItems {
 public:
  // `system_folder` is the system's own folder (%SystemRoot%\System32): the tool is started by its
  // absolute path there, never looked up through the program search path, where a planted
  // reg.exe could stand in for it. `executable_path` gives the running program's path as the
  // system reports it, or the system's error text.
  RunKeyLoginItems(ProcessRunner& runner, std::string system_folder,
                   std::function<Result<std::u16string>()> executable_path);

  Status set_launch_at_login(bool enabled) override;
  std::string reg_tool() const { return system_folder_ + "\\reg.exe"; }

 private:
  ProcessRunner& runner_;
  std::string system_folder_;
  std::function<Result<std::u16string>()> executable_path_;
};

#ifdef _WIN32
// Starts the program by its path with CreateProcessW (no search), waits for it and gives its
// exit code; the arguments reach it exactly as given.
class CreateProcessRunner final : public ProcessRunner {
 public:
  Result<int> run(const std::string& program, const std::vector<std::string>& arguments) override;
};

// The command line from which the C runtime's reading (CommandLineToArgvW's rules) gives back
// exactly these arguments: each quoted where needed, backslashes doubled before a quote.
std::wstring windows_command_line(const std::vector<std::string>& arguments);
#endif

// Linux desktops: the XDG autostart entry quillo.desktop, which starts the executable named in
// its Exec line (the path quoted).
inline constexpr const char* kAutostartFileName = "quillo.desktop";

// $XDG_CONFIG_HOME/autostart, else ~/.config/autostart.
std::filesystem::path xdg_autostart_folder();
// The entry's text; fails on a path that is not UTF-8 or holds control characters.
Result<std::string> autostart_entry(std::string_view executable_path);

class XdgAutostartLoginItems final : public LoginItems {
 public:
  XdgAutostartLoginItems(std::filesystem::path autostart_folder,
                         std::function<Result<std::filesystem::path>()> executable_path);

  // Writes the entry, or removes it (a missing entry, or one that cannot be removed, is no error).
  Status set_launch_at_login(bool enabled) override;

 private:
  std::filesystem::path folder_;
  std::function<Result<std::filesystem::path>()> executable_path_;
};


// What this platform uses.
LoginItems& system_login_items();

}  // namespace quillo::shell
