/*
 * Keeps the values in a map inside the store object, so they are gone when it is destroyed. One
 * mutex covers the map accesses, and set first runs the pair through the file format's serializer.
 */
#include <map>
#include <mutex>

#include "secure_storage/entry_file.h"
#include "secure_storage/secret_store.h"

namespace quillo::secure_storage {
namespace {

class MemoryStore final : public SecretStore {
 public:
  Result<std::optional<std::string>> get(std::string_view name) override {
    std::lock_guard lock(mutex_);
    auto found = values_.find(name);
    if (found == values_.end()) return std::optional<std::string>{};
    // Copied while the lock is held, so a later set or remove cannot touch what the caller got.
    return std::optional<std::string>{found->second};
  }

  Status set(std::string_view name, std::string_view value) override {
    // What the file forms can store, and refused with their text.
    if (auto text = detail::entries_text({{std::string(name), std::string(value)}}); !text)
      return std::move(text).take_error();
    std::lock_guard lock(mutex_);
    values_.insert_or_assign(std::string(name), std::string(value));
    return ok_status();
  }

  Status remove(std::string_view name) override {
    std::lock_guard lock(mutex_);
    if (auto found = values_.find(name); found != values_.end()) values_.erase(found);
    return ok_status();
  }

 private:
  std::mutex mutex_;
  // The transparent comparator lets find take a string_view without building a string.
  std::map<std::string, std::string, std::less<>> values_;
};

}  // namespace

std::unique_ptr<SecretStore> make_memory_store() { return std::make_unique<MemoryStore>(); }

}  // namespace quillo::secure_storage
