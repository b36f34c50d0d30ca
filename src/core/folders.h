// The per-user folders of the XDG base directory rules, each joined with nothing yet. On
// Windows (folders_win32.cpp): the local application-data known folder for data and caches, the
// temporary folder for the runtime folder.
#pragma once

#include <filesystem>
#include <optional>

#include "core/result.h"

namespace quillo::core {

// $XDG_DATA_HOME when it is an absolute path, else ~/.local/share; none without a home folder.
std::optional<std::filesystem::path> local_app_data_dir();
// $XDG_CACHE_HOME when absolute, else ~/.cache.
std::optional<std::filesystem::path> user_cache_dir();
// $XDG_RUNTIME_DIR when absolute, else the cache folder.
std::optional<std::filesystem::path> user_runtime_dir();

// The running program's own file (/proc/self/exe), or the system's error text.
Result<std::filesystem::path> running_executable_path();

}  // namespace quillo::core
