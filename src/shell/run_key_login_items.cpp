// Launch at login on Windows: the Run value written and deleted with the system's reg tool.
#include "shell/login_items.h"

#include "platform/utf16.h"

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

}  // namespace quillo::shell
