// Carries the pages' storage over from the webview profile of the program's earlier
// identifier, entry by entry, wherever the current profile holds no data for the entry yet.
#pragma once

#include <filesystem>
#include <optional>
#include <ostream>

#include "core/result.h"

namespace quillo::program {

inline constexpr const char* kLegacyIdentifier = "com.corvane.quillo";
inline constexpr const char* kCurrentIdentifier = "com.quillo.desktop";

// Best effort against the local application-data folder: the first failure ends it with one
// line on standard error; it never stops the program.
void migrate_legacy_webview_profile();

// The same against `local_app_data` (none: nothing to do), the failure line going to `errors`.
void migrate_legacy_webview_profile(const std::optional<std::filesystem::path>& local_app_data, std::ostream& errors);

// Copies a folder's contents below `destination`, volatile files left out; the error is the
// system's text.
Status copy_dir_recursive(const std::filesystem::path& source, const std::filesystem::path& destination);

// True when the last component of the path is "LOCK", "LOG" or "LOG.old".
bool is_volatile_profile_file(const std::filesystem::path& path);

}  // namespace quillo::program
