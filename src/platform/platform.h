// The platform facilities a flow is given: windows and input, the clipboard, window regions and
// the clock its waits go through. The app keeps one as managed state.
#pragma once

#include "platform/clipboard.h"
#include "platform/clock.h"
#include "platform/regions.h"
#include "platform/windowing.h"

namespace quillo::platform {

struct Platform {
  Windowing& windowing;
  Clipboard& clipboard;
  Regions& regions;
  Clock& clock;
};

}  // namespace quillo::platform
