// The pages' road to the protected key storage, as three framework operations:
//   "plugin:secure-storage|get"    {key}        -> the stored text, or null when there is none
//   "plugin:secure-storage|set"    {key, value} -> null
//   "plugin:secure-storage|remove" {key}        -> null
// `key` names one of the keys the settings store keeps ("apiKey", "geminiApiKey"). The storage
// is opened on the first call and used one call at a time, off the event-loop thread, since the
// Secret Service may take a moment (or show an unlock prompt).
#pragma once

#include <functional>
#include <memory>

#include "framework/builder.h"
#include "secure_storage/secret_store.h"

namespace quillo::secure_storage {

using StoreOpener = std::function<std::unique_ptr<SecretStore>()>;

void add_secure_storage_operations(framework::AppBuilder& builder, StoreOpener open = open_user_secret_store);

}  // namespace quillo::secure_storage
