// The program's icon (RGBA rows from the top) as a Win32 icon, for the windows and the tray.
#pragma once

#include <windows.h>

#include "context/app_context.h"

namespace quillo::framework::win32 {

// A new icon the caller destroys (DestroyIcon); null when the image is empty or cut short.
HICON make_icon(const context::WindowIcon& icon);

}  // namespace quillo::framework::win32
