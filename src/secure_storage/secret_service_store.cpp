/*
 * Stores keys through libsecret's blocking calls and probes beforehand whether a Secret Service
 * can be reached. The store finds an entry by the schema and its "name" attribute, so the three
 * operations must pass the same pair. The probe does not use libsecret: it opens its own bus
 * connection, asks whether the service's name is owned and, if not, asks the bus to start it.
 */
#include "secure_storage/secret_service_store.h"

#include <libsecret/secret.h>

#include <cstdlib>
#include <string>

namespace quillo::secure_storage {
namespace {

constexpr const char* kSecretServiceName = "org.freedesktop.secrets";

// Static because libsecret is handed a pointer to it. The entry with a null name ends the
// attribute list. The schema name takes part in matching, so renaming it would hide entries
// already stored.
const SecretSchema* key_schema() {
  static const SecretSchema schema = {
      "com.quillo.desktop.ProtectedKey",
      SECRET_SCHEMA_NONE,
      {{"name", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &schema;
}

// Takes the error's text and frees it; the texts are the service's own and hold no secret.
std::string take_message(GError* error) {
  std::string text = error && error->message ? error->message : "unknown error";
  // This clears only the local copy of the pointer; the caller's own is dangling afterwards and
  // must not be used.
  g_clear_error(&error);
  return text;
}

class SecretServiceStore final : public SecretStore {
 public:
  Result<std::optional<std::string>> get(std::string_view name) override {
    // A string_view need not end in a NUL, which the C call requires.
    const std::string attribute(name);
    GError* error = nullptr;
    gchar* value = secret_password_lookup_sync(key_schema(), nullptr, &error, "name", attribute.c_str(), nullptr);
    // A null value can mean a failure or no entry, so the error is checked first.
    if (error) return err("Secret Service: " + take_message(error));
    if (!value) return std::optional<std::string>{};
    std::optional<std::string> result{std::string(value)};
    // Wipes the text before freeing it, which plain g_free would not do.
    secret_password_free(value);
    return result;
  }

  Status set(std::string_view name, std::string_view value) override {
    const std::string attribute(name);
    const std::string secret(value);
    const std::string label = "Quillo " + attribute;
    GError* error = nullptr;
    // An entry with the same attributes is updated rather than doubled. The last nullptr ends the
    // attribute list.
    secret_password_store_sync(key_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(), nullptr, &error, "name",
                               attribute.c_str(), nullptr);
    if (error) return err("Secret Service: " + take_message(error));
    return ok_status();
  }

  Status remove(std::string_view name) override {
    const std::string attribute(name);
    GError* error = nullptr;
    // The call's result is not used: it is also false when nothing matched, and removing an absent
    // entry must succeed. Only a set error counts.
    secret_password_clear_sync(key_schema(), nullptr, &error, "name", attribute.c_str(), nullptr);
    if (error) return err("Secret Service: " + take_message(error));
    return ok_status();
  }
};

// On true the caller owns `*reply` and must unref it; on false it is null. The error's text is
// dropped, since the probe needs only yes or no.
bool call_bus(GDBusConnection* bus, const char* method, GVariant* args, const GVariantType* reply_type, int limit_ms,
              GVariant** reply) {
  GError* error = nullptr;
  *reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method, args,
                                       reply_type, G_DBUS_CALL_FLAGS_NONE, limit_ms, nullptr, &error);
  g_clear_error(&error);
  return *reply != nullptr;
}

}  // namespace

bool secret_service_answers(std::chrono::milliseconds limit) {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (!address || !*address) return false;
  GError* error = nullptr;
  // A private connection, not the process's shared one, so closing it below disturbs no other user
  // of the bus.
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
      address, static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (!bus) {
    g_clear_error(&error);
    return false;
  }
  // The limit applies to each call: 5 seconds becomes 5000 ms, and the two calls together may take
  // twice that.
  const int limit_ms = static_cast<int>(limit.count());
  bool answers = false;
  GVariant* reply = nullptr;
  if (call_bus(bus, "NameHasOwner", g_variant_new("(s)", kSecretServiceName), G_VARIANT_TYPE("(b)"), limit_ms, &reply)) {
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    answers = owned;
  }
  // A service that is not running yet may be started on demand.
  if (!answers && call_bus(bus, "StartServiceByName", g_variant_new("(su)", kSecretServiceName, 0u), G_VARIANT_TYPE("(u)"), limit_ms, &reply)) {
    // The reply says either started or already running; both mean the service is there, so the
    // number is not read.
    g_variant_unref(reply);
    answers = true;
  }
  g_dbus_connection_close_sync(bus, nullptr, nullptr);
  g_object_unref(bus);
  return answers;
}

std::unique_ptr<SecretStore> make_secret_service_store() { return std::make_unique<SecretServiceStore>(); }

}  // namespace quillo::secure_storage
