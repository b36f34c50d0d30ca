// Opening an address with the desktop's handler for it (the browser, the mail program, an MCP
// client). Replaceable, so tests see what would have been opened.
#pragma once

#include <functional>
#include <string>

#include "core/result.h"

namespace quillo::framework::gtk {

using DesktopHandler = std::function<Status(const std::string& url)>;

// The desktop's default application for the address's scheme.
Status open_with_desktop(const std::string& url);

}  // namespace quillo::framework::gtk
