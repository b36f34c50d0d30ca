// The Windows key file's data protection calls, for the tests that record what is asked of
// them: the scope of the seal (the current user, never the machine), its entropy and the
// prompt flag. The store of secret_store.h makes the system's own calls.
#pragma once

#include <windows.h>
#include <dpapi.h>

#include <filesystem>
#include <memory>

#include "secure_storage/secret_store.h"

namespace quillo::secure_storage {

struct DataProtectionCalls {
  decltype(&::CryptProtectData) protect = ::CryptProtectData;
  decltype(&::CryptUnprotectData) unprotect = ::CryptUnprotectData;
};

std::unique_ptr<SecretStore> make_protected_file_store(std::filesystem::path file, const DataProtectionCalls& calls);

}  // namespace quillo::secure_storage
