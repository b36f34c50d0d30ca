#include "core/setup.h"

#include "core/debug_log.h"

namespace quillo::core {

Status setup_app([[maybe_unused]] framework::App& app) {
  debug_log(kStartupDebugLine);
  // Then, in this order: the audio controller, the MCP server, the tray, the default shortcuts.
  return {};
}

}  // namespace quillo::core
