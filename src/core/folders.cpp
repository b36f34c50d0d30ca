/*
 * Works out the user's folders from environment variables, with fallbacks below the home folder,
 * and reads the program's own path from a link in /proc. A variable that is unset, empty or
 * relative counts as missing, and the next source is tried. The folders are only named here,
 * neither created nor checked for existence.
 */
#include "core/folders.h"

#include <system_error>

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace quillo::core {

namespace {

std::optional<std::filesystem::path> absolute_variable(const char* name) {
  const char* value = std::getenv(name);
  if (!value || value[0] != '/') return std::nullopt;
  return std::filesystem::path(value);
}

std::optional<std::filesystem::path> home_dir() {
  if (auto home = absolute_variable("HOME")) return home;
  // The password entry sits in storage the C library reuses, so its folder is copied into a path
  // at once.
  if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir && entry->pw_dir[0] == '/')
    return std::filesystem::path(entry->pw_dir);
  return std::nullopt;
}

std::optional<std::filesystem::path> xdg_dir(const char* variable, const char* below_home) {
  if (auto dir = absolute_variable(variable)) return dir;
  if (auto home = home_dir()) return *home / below_home;
  return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> local_app_data_dir() { return xdg_dir("XDG_DATA_HOME", ".local/share"); }

std::optional<std::filesystem::path> user_cache_dir() { return xdg_dir("XDG_CACHE_HOME", ".cache"); }

std::optional<std::filesystem::path> user_runtime_dir() {
  if (auto dir = absolute_variable("XDG_RUNTIME_DIR")) return dir;
  return user_cache_dir();
}

Result<std::filesystem::path> running_executable_path() {
  std::error_code error;
  // With the error_code overload a failed read comes back as error text instead of an exception.
  std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return err(error.message());
  return path;
}

}  // namespace quillo::core
