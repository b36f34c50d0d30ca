#include "shell/login_items.h"

#include <cstdlib>
#include <fstream>
#include <system_error>

#include "core/folders.h"
#include "platform/utf16.h"
#include "text/unicode.h"

namespace quillo::shell {

namespace {

// The converters replace what is malformed, so only a well-formed text comes back unchanged.
bool is_valid_utf16(std::u16string_view text) { return platform::to_utf16(platform::to_utf8(text)) == text; }

}  // namespace

std::vector<std::string> reg_add_arguments(std::string_view executable_path) {
  return {"add", kRunKey, "/v", "Quillo", "/t", "REG_SZ", "/d", "\"" + std::string(executable_path) + "\"", "/f"};
}

std::vector<std::string> reg_delete_arguments() { return {"delete", kRunKey, "/v", "Quillo", "/f"}; }

RunKeyLoginItems::RunKeyLoginItems(ProcessRunner& runner, std::string system_folder,
                                   std::function<Result<std::u16string>()> executable_path)
    : runner_(runner), system_folder_(std::move(system_folder)), executable_path_(std::move(executable_path)) {}

Status RunKeyLoginItems::set_launch_at_login(bool enabled) {
  if (!enabled) {
    Result<int> deleted = runner_.run(reg_tool(), reg_delete_arguments());
    if (!deleted) return std::move(deleted).take_error();
    return {};  // no such value is as good as deleted
  }
  Result<std::u16string> path = executable_path_();
  if (!path) return std::move(path).take_error();
  if (!is_valid_utf16(*path)) return err(kPathNotUnicode);
  Result<int> added = runner_.run(reg_tool(), reg_add_arguments(platform::to_utf8(*path)));
  if (!added) return std::move(added).take_error();
  if (*added != 0) return err(kEnableFailed);
  return {};
}

std::filesystem::path xdg_autostart_folder() {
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
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
      return err("App executable path holds a control character and cannot start at login");
    if (c == '"' || c == '`' || c == '$') quoted += "\\\\";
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
  static XdgAutostartLoginItems items(xdg_autostart_folder(), core::running_executable_path);
  return items;
}

}  // namespace quillo::shell
