#include <chrono>
#include <iostream>

#include "secure_storage/secret_service_store.h"
#include "secure_storage/secret_store.h"

namespace quillo::secure_storage {

std::unique_ptr<SecretStore> open_user_secret_store() {
  // Each bus step gets this long; the choice is made once per run, off the event loop.
  const auto file = default_secret_file();
  if (!secret_service_answers(std::chrono::seconds(5))) return make_file_store(file);
  auto service = make_secret_service_store();
  if (auto moved = carry_file_entries_over(file, *service); !moved) {
    std::cerr << "Protected keys stay in their file: " << moved.error() << "\n";
  }
  return service;
}

}  // namespace quillo::secure_storage
