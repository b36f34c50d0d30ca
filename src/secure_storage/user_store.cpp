#include <chrono>

#include "secure_storage/secret_service_store.h"
#include "secure_storage/secret_store.h"

namespace quillo::secure_storage {

std::unique_ptr<SecretStore> open_user_secret_store() {
  // Each bus step gets this long; a missing or silent service then costs at most a few seconds,
  // once per run.
  if (secret_service_answers(std::chrono::milliseconds(1500))) return make_secret_service_store();
  return make_file_store(default_secret_file());
}

}  // namespace quillo::secure_storage
