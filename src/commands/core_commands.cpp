/*
 * Builds the one row that hands the managed product's version text to core::get_local_version_info
 * and answers with its result.
 */
#include "commands/core_commands.h"

#include "context/app_context.h"
#include "core/version_info.h"

namespace quillo::commands {

CommandRows core_command_rows() {
  return {
      command("get_local_version_info", RunsOn::EventLoop, params(state<context::ProductInfo>()),
              [](context::ProductInfo& product) { return core::get_local_version_info(product.version.to_string()); }),
  };
}

}  // namespace quillo::commands
