// The shell's part of the application state.
#pragma once

#include "core/guarded.h"

namespace quillo::shell {

struct ShellState {
  Guarded<bool> show_main_in_taskbar{true};
};

}  // namespace quillo::shell
