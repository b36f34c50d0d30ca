/*
 * Turns launch at login on or off by writing or deleting one desktop entry in the autostart
 * folder. Enabling asks for the executable's path, builds the entry's text, writes it to a partial
 * file and renames that into place; a failing step ends it with an error.
 */
#include "shell/login_items.h"

#include <cstdlib>
#include <fstream>
#include <system_error>

#include "core/folders.h"
#include "text/unicode.h"

namespace quillo::shell {

std::filesystem::path xdg_autostart_folder() {
  // A relative XDG_CONFIG_HOME is ignored, as is an empty one, since the XDG rules accept only
  // absolute paths.
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config == '/') return std::filesystem::path(config) / "autostart";
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home ? home : "") / ".config" / "autostart";
}

Result<std::string> autostart_entry(std::string_view executable_path) {
  if (!text::is_valid_utf8(executable_path)) return err(kPathNotUnicode);
  // Inside the quotes of an Exec argument, " ` $ and \ take a backslash; the file's own string
  // escaping then doubles every backslash, and % is written %% so it names no field code.
  std::string quoted = "\"";
  for (char c : executable_path) {
    // Without the cast, bytes of non-ASCII letters could be negative where char is signed and be
    // refused as control characters.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
      return err("App executable path holds a control character and cannot start at login");
    // Two backslashes go before the character: $ is written \\$, which the file's string rule
    // reads as \$ and the quoting rule as $.
    if (c == '"' || c == '`' || c == '$') quoted += "\\\\";
    // Three here plus the character itself make four, read back as two and then as one.
    if (c == '\\') quoted += "\\\\\\";
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += '"';
  return "[Desktop Entry]\nType=Application\nName=Quillo\nExec=" + quoted + "\nTerminal=false\n";
}

XdgAutostartLoginItems::XdgAutostartLoginItems(std::filesystem::path autostart_folder,
                                               std::function<Result<std::filesystem::path>()> executable_path)
    : folder_(std::move(autostart_folder)), executable_path_(std::move(executable_path)) {}

Status XdgAutostartLoginItems::set_launch_at_login(bool enabled) {
  std::filesystem::path entry_file = folder_ / kAutostartFileName;
  std::error_code error;
  if (!enabled) {
    std::filesystem::remove(entry_file, error);
    return {};
  }
  Result<std::filesystem::path> path = executable_path_();
  if (!path) return std::move(path).take_error();
  Result<std::string> entry = autostart_entry(path->native());
  if (!entry) return std::move(entry).take_error();
  std::filesystem::create_directories(folder_, error);
  if (error) return err(error.message());
  // Written beside the entry and renamed over it, so a session starting meanwhile never reads half.
  std::filesystem::path partial = entry_file;
  partial += ".partial";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out << *entry;
    // Closed before the check, so a failure to flush the last bytes is seen too.
    out.close();
    if (!out) {
      std::filesystem::remove(partial, error);
      return err("cannot write " + entry_file.string());
    }
  }
  std::filesystem::rename(partial, entry_file, error);
  if (error) return err(error.message());
  return {};
}

LoginItems& system_login_items() {
  // Built on the first call, so the folder is read from the environment once, while the
  // executable's path is asked for at each enabling.
  static XdgAutostartLoginItems items(xdg_autostart_folder(), core::running_executable_path);
  return items;
}

}  // namespace quillo::shell
