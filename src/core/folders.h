// The per-user folders of the XDG base directory rules, each joined with nothing yet.
#pragma once

#include <filesystem>
#include <optional>

namespace quillo::core {

// $XDG_DATA_HOME when it is an absolute path, else ~/.local/share; none without a home folder.
std::optional<std::filesystem::path> local_app_data_dir();
// $XDG_CACHE_HOME when absolute, else ~/.cache.
std::optional<std::filesystem::path> user_cache_dir();
// $XDG_RUNTIME_DIR when absolute, else the cache folder.
std::optional<std::filesystem::path> user_runtime_dir();

}  // namespace quillo::core
