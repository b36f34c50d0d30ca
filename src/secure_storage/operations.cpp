/*
 * Answers the pages' get, set and remove requests for protected keys. A handler checks its
 * arguments on the calling thread and rejects bad ones there; a valid request goes to a detached
 * thread that locks the shared vault, opens the storage if needed, runs the operation and answers
 * through the responder. The handlers share one vault, so they also share its lock and its opened
 * store.
 */
#include "secure_storage/operations.h"

#include <array>
#include <mutex>
#include <string>
#include <thread>

namespace quillo::secure_storage {
namespace {

using framework::Json;
using framework::Responder;

// The match is exact and case-sensitive: "apikey" is refused. A key missing from this list cannot
// be read, stored or removed by a page.
constexpr std::array<std::string_view, 2> kKeyNames = {"apiKey", "geminiApiKey"};

// The one storage of the process, opened when first needed and used one call at a time.
struct Vault {
  explicit Vault(StoreOpener open) : open(std::move(open)) {}
  StoreOpener open;
  std::mutex mutex;
  // Null until the first valid request; read and written only with the mutex held.
  std::unique_ptr<SecretStore> store;
};

// Runs `use` with the storage on a thread of its own, which answers the page.
template <class Use>
void run_in_vault(std::shared_ptr<Vault> vault, std::shared_ptr<Responder> responder, Use use) {
  // The thread is detached and outlives the handler's call, so it owns shares of the vault and the
  // responder. The mutex runs requests one at a time but does not promise arrival order: a page
  // whose get must see its set has to wait for the set's answer.
  std::thread([vault = std::move(vault), responder = std::move(responder), use = std::move(use)] {
    std::lock_guard lock(vault->mutex);
    // The opener must return a store, since the result is dereferenced next. Requests arriving
    // during a slow opening wait on the lock.
    if (!vault->store) vault->store = vault->open();
    use(*vault->store, *responder);
  }).detach();
}

// The text of an argument, or the rejection that names it. Values are never quoted.
std::optional<std::string> text_arg(const Json& args, const char* name, const framework::FrameworkCall& call, Responder& responder) {
  // Arguments that are not an object count as lacking the entry, so both cases end in the same
  // rejection.
  auto found = args.is_object() ? args.find(name) : args.end();
  if (found == args.end() || !found->is_string()) {
    responder.reject(Json("invalid args `" + std::string(name) + "` for command `" + call.operation + "`: expected a string"));
    return std::nullopt;
  }
  return found->get<std::string>();
}

// An empty result means the responder has already been rejected, so the caller just returns and
// must not answer again.
std::optional<std::string> key_arg(const Json& args, const framework::FrameworkCall& call, Responder& responder) {
  auto key = text_arg(args, "key", call, responder);
  if (!key) return std::nullopt;
  for (std::string_view known : kKeyNames)
    if (*key == known) return key;
  responder.reject(Json("unknown protected key `" + *key + "`"));
  return std::nullopt;
}

void answer(Responder& responder, const Status& status) {
  if (status) responder.resolve(Json());
  else responder.reject(Json(status.error()));
}

}  // namespace

void add_secure_storage_operations(framework::AppBuilder& builder, StoreOpener open) {
  auto vault = std::make_shared<Vault>(std::move(open));

  builder.framework_operation("plugin:secure-storage|get", [vault](framework::App&, const framework::FrameworkCall& call, const Json& args,
                                                                   std::shared_ptr<Responder> responder) {
    auto key = key_arg(args, call, *responder);
    if (!key) return;
    // The key is copied into the closure because `args` and `call` are references, while the
    // thread may run after the handler has returned.
    run_in_vault(vault, std::move(responder), [key = *key](SecretStore& store, Responder& responder) {
      auto value = store.get(key);
      if (!value) return responder.reject(Json(value.error()));
      // An absent entry gives null, while a stored empty text gives "", so the page can tell them
      // apart.
      responder.resolve(value->has_value() ? Json(**value) : Json());
    });
  });

  builder.framework_operation("plugin:secure-storage|set", [vault](framework::App&, const framework::FrameworkCall& call, const Json& args,
                                                                   std::shared_ptr<Responder> responder) {
    auto key = key_arg(args, call, *responder);
    if (!key) return;
    // Read only after the key has passed, so a request with both arguments wrong is rejected once,
    // for its key.
    auto value = text_arg(args, "value", call, *responder);
    if (!value) return;
    run_in_vault(vault, std::move(responder), [key = *key, value = std::move(*value)](SecretStore& store, Responder& responder) {
      answer(responder, store.set(key, value));
    });
  });

  builder.framework_operation("plugin:secure-storage|remove", [vault](framework::App&, const framework::FrameworkCall& call,
                                                                      const Json& args, std::shared_ptr<Responder> responder) {
    auto key = key_arg(args, call, *responder);
    if (!key) return;
    run_in_vault(vault, std::move(responder), [key = *key](SecretStore& store, Responder& responder) { answer(responder, store.remove(key)); });
  });
}

}  // namespace quillo::secure_storage
