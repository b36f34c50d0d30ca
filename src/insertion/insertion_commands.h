// Text insertion's command rows.
#pragma once

#include "commands/command_table.h"

namespace quillo::insertion {

// insert_text_to_focused, paste_text_to_focused, set_recent_transcription.
commands::CommandRows insertion_command_rows();

}  // namespace quillo::insertion
