// The WebView2 SDK's header, restored from NuGet into the Windows build folder (never committed),
// with what mingw-w64 lacks for it (sdk/EventToken.h) on the include path.
#pragma once

#include <windows.h>
#include <objidl.h>
#include <shlwapi.h>

#include "WebView2.h"
