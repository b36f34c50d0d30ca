#include "program/program_commands.h"

#include "audio/audio_commands.h"
#include "cloud/cloud_commands.h"
#include "commands/accessibility_commands.h"
#include "commands/core_commands.h"
#include "commands/dispatch.h"
#include "insertion/insertion_commands.h"
#include "mcp_host/mcp_commands.h"
#include "notes_desktop/notes_desktop_commands.h"
#include "overlay/overlay_commands.h"
#include "shell/shell_commands.h"
#include "shortcuts/shortcut_commands.h"

namespace quillo::program {

// One line per subsystem, in the order of the command list: the subsystem's row set, declared
// in its own folder's header (e.g. audio/audio_commands.h).
const CommandTable& program_command_table() {
  static const CommandTable table({
      commands::core_command_rows(),
      audio::audio_command_rows(),
      insertion::insertion_command_rows(),
      overlay::overlay_command_rows(),
      shortcuts::shortcut_command_rows(),
      cloud::cloud_command_rows(),
      shell::shell_command_rows(),
      commands::accessibility_command_rows(),
      notes_desktop::notes_desktop_command_rows(),
      mcp_host::mcp_command_rows(),
  });
  return table;
}

TaskPool& program_task_pool() {
  // Never destroyed: tasks may still be running while the process exits.
  static TaskPool* pool = new TaskPool();
  return *pool;
}

bool dispatch_command(framework::CommandInvocation& invocation) {
  return commands::dispatch_command(program_command_table(), program_task_pool(), invocation);
}

}  // namespace quillo::program
