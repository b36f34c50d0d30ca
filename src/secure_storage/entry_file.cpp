/*
 * Turns key entries into JSON text and back, and keeps them in a store that holds no copy between
 * calls. Each operation takes the mutex, loads the entries through the given function and, for a
 * change, hands the whole map to the save function. A load error ends the operation before any
 * save, so a damaged file is not overwritten.
 */
#include "secure_storage/entry_file.h"

#include "core/json.h"

namespace quillo::secure_storage::detail {

Error damaged_key_file(const std::filesystem::path& file) {
  return err("The protected key file " + file.string() + " is damaged; remove it and enter the keys again");
}

Result<Entries> parse_entries(const std::filesystem::path& file, std::string_view text) {
  // With exceptions off, malformed or empty text comes back as a discarded value.
  auto parsed = SortedJson::parse(text, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) return damaged_key_file(file);
  Entries entries;
  for (const auto& [name, value] : parsed.items()) {
    // One value that is not a string rejects the whole file; skipping it would lose it at the next
    // save.
    if (!value.is_string()) return damaged_key_file(file);
    entries.emplace(name, value.get<std::string>());
  }
  return entries;
}

Result<std::string> entries_text(const Entries& entries) {
  try {
    // No entries give "{}", which parse_entries reads back as an empty map.
    return SortedJson(entries).dump();
  } catch (const SortedJson::type_error&) {
    return err("A protected key could not be stored: it is not valid UTF-8 text");
  }
}

Result<std::optional<std::string>> EntryFileStore::get(std::string_view name) {
  std::lock_guard lock(mutex_);
  auto entries = load_();
  if (!entries) return std::move(entries).take_error();
  auto found = entries->find(name);
  // An absent name is a success without a value, distinct from a failed load.
  if (found == entries->end()) return std::optional<std::string>{};
  return std::optional<std::string>{found->second};
}

Status EntryFileStore::set(std::string_view name, std::string_view value) {
  // Held from load to save: otherwise two concurrent changes could start from the same entries and
  // the later save would drop the other's.
  std::lock_guard lock(mutex_);
  auto entries = load_();
  if (!entries) return std::move(entries).take_error();
  entries->insert_or_assign(std::string(name), std::string(value));
  return save_(*entries);
}

Status EntryFileStore::remove(std::string_view name) {
  std::lock_guard lock(mutex_);
  auto entries = load_();
  if (!entries) return std::move(entries).take_error();
  auto found = entries->find(name);
  // Removing an absent name succeeds without a save.
  if (found == entries->end()) return ok_status();
  entries->erase(found);
  return save_(*entries);
}

std::unique_ptr<SecretStore> make_entry_file_store(std::filesystem::path file,
                                                   Result<Entries> (*read)(const std::filesystem::path&),
                                                   Status (*write)(const std::filesystem::path&, const Entries&)) {
  // Both closures own a copy of the path, so the store does not depend on the caller's.
  return std::make_unique<EntryFileStore>([file, read] { return read(file); },
                                          [file, write](const Entries& entries) { return write(file, entries); });
}

}  // namespace quillo::secure_storage::detail
