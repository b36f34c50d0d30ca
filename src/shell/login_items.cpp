#include "shell/login_items.h"

#include <cstdlib>
#include <fstream>
#include <system_error>

namespace quillo::shell {

namespace {

// UTF-16 to UTF-8; none for an unpaired surrogate.
std::optional<std::string> utf8_from_utf16(std::u16string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return std::nullopt;
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return std::nullopt;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

bool is_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    auto byte = static_cast<unsigned char>(text[i]);
    int length = byte < 0x80 ? 1 : (byte >> 5) == 0x6 ? 2 : (byte >> 4) == 0xE ? 3 : (byte >> 3) == 0x1E ? 4 : 0;
    if (!length || i + length > text.size()) return false;
    char32_t c = length == 1 ? byte : byte & (0x7F >> length);
    for (int k = 1; k < length; ++k) {
      auto next = static_cast<unsigned char>(text[i + k]);
      if ((next >> 6) != 0x2) return false;
      c = (c << 6) | (next & 0x3F);
    }
    bool overlong = (length == 2 && c < 0x80) || (length == 3 && c < 0x800) || (length == 4 && c < 0x10000);
    if (overlong || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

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
  std::optional<std::string> utf8 = utf8_from_utf16(*path);
  if (!utf8) return err(kPathNotUnicode);
  Result<int> added = runner_.run(reg_tool(), reg_add_arguments(*utf8));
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
  if (!is_utf8(executable_path)) return err(kPathNotUnicode);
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

Result<std::filesystem::path> running_executable_path() {
  std::error_code error;
  std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return err(error.message());
  return path;
}

LoginItems& system_login_items() {
  static XdgAutostartLoginItems items(xdg_autostart_folder(), running_executable_path);
  return items;
}

}  // namespace quillo::shell
