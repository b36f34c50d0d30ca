/*
 * Looks up one argument in the call's JSON body and words the rejections of argument decoding.
 * JsonArg::decode wraps find's failure, or the missing-key text, in invalid_args, so each names
 * the key and the command.
 */
#include "commands/command_row.h"

namespace quillo::commands {

Result<const OrderedJson*> CallArguments::find(std::string_view key) const {
  if (std::holds_alternative<framework::Bytes>(invocation_.body)) {
    return err("command " + invocation_.name + " expected a value for key " + std::string(key) +
               " but the IPC call used a bytes payload");
  }
  const auto& body = std::get<OrderedJson>(invocation_.body);
  // A body that is not an object counts as having no keys, so optional arguments read as none and
  // required ones as missing.
  if (!body.is_object()) return static_cast<const OrderedJson*>(nullptr);
  auto it = body.find(key);
  return it == body.end() ? nullptr : &*it;
}

std::string invalid_args(std::string_view key, std::string_view command, std::string_view detail) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(detail);
}

std::string missing_required_key(std::string_view command, std::string_view key) {
  return "command " + std::string(command) + " missing required key " + std::string(key);
}

std::string state_not_managed(std::string_view command) {
  return "state not managed for field `state` on command `" + std::string(command) +
         "`. You must call `.manage()` before using this command";
}

}  // namespace quillo::commands
