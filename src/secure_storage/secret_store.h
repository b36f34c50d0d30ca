// Protected per-user storage for the user's API keys, so they never sit in the pages' web
// storage. Each backend keeps short named text values for the current user only:
//   - Linux: the desktop's Secret Service when one answers, else a file in the user's
//     configuration folder that only the user may read;
//   - Windows: a file sealed with the user's data protection (DPAPI) in the local
//     application-data folder;
//   - in memory, for tests.
// Error texts name the storage and the entry, never the stored value.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace quillo::secure_storage {

class SecretStore {
 public:
  virtual ~SecretStore() = default;

  // The stored value, or nothing when there is no entry of that name.
  virtual Result<std::optional<std::string>> get(std::string_view name) = 0;
  // Replaces the entry.
  virtual Status set(std::string_view name, std::string_view value) = 0;
  // Removes the entry; removing an absent entry succeeds.
  virtual Status remove(std::string_view name) = 0;
};

std::unique_ptr<SecretStore> make_memory_store();

// One JSON file of entries, readable by the user alone (0600, in a folder created 0700), replaced
// atomically on every change.
std::unique_ptr<SecretStore> make_file_store(std::filesystem::path file);

// The file the fallback uses: $XDG_CONFIG_HOME/Quillo/protected-keys.json, or the same under
// $HOME/.config; empty when neither variable is set.
std::filesystem::path default_secret_file();

// Moves the entries of a fallback file into `target` and removes the file once all are there;
// a missing file moves nothing. On a failure the file stays as it was.
Status carry_file_entries_over(const std::filesystem::path& file, SecretStore& target);

#ifdef _WIN32
// One file of entries sealed with CryptProtectData for the current user; a file that does not
// unseal (damaged, or another user's) is refused as damaged.
std::unique_ptr<SecretStore> make_protected_file_store(std::filesystem::path file);
// %LOCALAPPDATA%\Quillo\protected-keys.dat; empty when the folder is unknown.
std::filesystem::path default_protected_file();
#endif

// The store of the current user. Windows: the protected file above. Elsewhere: the Secret
// Service when one answers on the session bus (checked once, with short time limits, and not at
// all without a session bus), else the fallback file.
// Keys a run without the Secret Service left in the file move into the Secret Service.
// Safe to call from any thread; the choice may block for a moment, so not on the event loop.
std::unique_ptr<SecretStore> open_user_secret_store();

}  // namespace quillo::secure_storage
