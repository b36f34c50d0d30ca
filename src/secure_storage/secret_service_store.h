// The desktop's Secret Service (GNOME Keyring, KWallet and the like) through libsecret.
#pragma once

#include <chrono>
#include <memory>

#include "secure_storage/secret_store.h"

namespace quillo::secure_storage {

// True when a session bus is configured and a Secret Service owns its name there or starts when
// asked, each step within the time limit. Without DBUS_SESSION_BUS_ADDRESS it answers false at once.
bool secret_service_answers(std::chrono::milliseconds limit);

// Entries under the schema "com.quillo.desktop.ProtectedKey", one per name (attribute "name").
std::unique_ptr<SecretStore> make_secret_service_store();

}  // namespace quillo::secure_storage
