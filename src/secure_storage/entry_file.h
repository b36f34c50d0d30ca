// Inside secure storage: the entries of a key file as JSON text, and the store that keeps them
// in one file. How the file is read and written is each form's own: a file only the user may
// read (file_store.cpp), a file sealed with the user's data protection on Windows
// (protected_file_store_win32.cpp).
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "secure_storage/secret_store.h"

namespace quillo::secure_storage::detail {

using Entries = std::map<std::string, std::string, std::less<>>;

// The reasons never quote the file: its content is the keys.
Error damaged_key_file(const std::filesystem::path& file);
// The entries of the text: damaged unless it is one JSON object of strings.
Result<Entries> parse_entries(const std::filesystem::path& file, std::string_view text);
// The entries as JSON text; an error for a value that is not UTF-8.
Result<std::string> entries_text(const Entries& entries);

// Every call reads the file anew, and a change writes it whole.
class EntryFileStore final : public SecretStore {
 public:
  EntryFileStore(std::function<Result<Entries>()> load, std::function<Status(const Entries&)> save)
      : load_(std::move(load)), save_(std::move(save)) {}

  Result<std::optional<std::string>> get(std::string_view name) override;
  Status set(std::string_view name, std::string_view value) override;
  Status remove(std::string_view name) override;

 private:
  std::function<Result<Entries>()> load_;
  std::function<Status(const Entries&)> save_;
  std::mutex mutex_;
};

// The store of one key file that these functions of its form read and write.
std::unique_ptr<SecretStore> make_entry_file_store(std::filesystem::path file,
                                                   Result<Entries> (*read)(const std::filesystem::path&),
                                                   Status (*write)(const std::filesystem::path&, const Entries&));

}  // namespace quillo::secure_storage::detail
