/*
 * Builds three table rows whose bodies touch nothing in the system: opening the settings answers
 * null, both permission calls answer true.
 */
#include "commands/accessibility_commands.h"

namespace quillo::commands {

CommandRows accessibility_command_rows() {
  return {
      command("open_accessibility_settings", RunsOn::EventLoop, params(), [] {}),
      command("check_accessibility_permission", RunsOn::EventLoop, params(), [] { return true; }),
      command("request_accessibility_permission", RunsOn::EventLoop, params(), [] { return true; }),
  };
}

}  // namespace quillo::commands
