// The audio commands of the program's table: the recording commands, the microphone list and
// choice, and muting other applications' audio.
#pragma once

#include "commands/command_table.h"

namespace quillo::audio {

commands::CommandRows audio_command_rows();

}  // namespace quillo::audio
