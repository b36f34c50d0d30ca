// The user's folders on Windows: the known folders of the user's profile. The local
// application-data folder serves for data and caches alike (each program keeps both below it),
// and the temporary folder for what lasts only as long as a session.
#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <system_error>

#include "core/folders.h"

namespace quillo::core {
namespace {

std::optional<std::filesystem::path> known_folder(const KNOWNFOLDERID& id) {
  PWSTR folder = nullptr;
  std::optional<std::filesystem::path> path;
  if (::SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &folder) == S_OK) path = std::filesystem::path(folder);
  ::CoTaskMemFree(folder);
  return path;
}

}  // namespace

std::optional<std::filesystem::path> local_app_data_dir() { return known_folder(FOLDERID_LocalAppData); }

std::optional<std::filesystem::path> user_cache_dir() { return known_folder(FOLDERID_LocalAppData); }

std::optional<std::filesystem::path> user_runtime_dir() {
  wchar_t temp[MAX_PATH + 1];
  DWORD length = ::GetTempPathW(MAX_PATH + 1, temp);
  if (length == 0 || length > MAX_PATH) return user_cache_dir();
  return std::filesystem::path(std::wstring(temp, length));
}

Result<std::filesystem::path> running_executable_path() {
  std::wstring path(MAX_PATH, L'\0');
  while (true) {
    DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return err(std::system_category().message(static_cast<int>(::GetLastError())));
    if (length < path.size()) return std::filesystem::path(path.substr(0, length));
    path.resize(path.size() * 2);
  }
}

}  // namespace quillo::core
