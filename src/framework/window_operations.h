// The operations a page calls on its own window ("plugin:window|hide", ...), over the Window
// interface, so every backend offers them alike; and which addresses the shell may open.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "framework/builder.h"

namespace quillo::framework {

// hide, show, minimize, maximize, unmaximize, internal_toggle_maximize, is_maximized,
// set_always_on_top {value}, set_focus and start_dragging, each on the calling page's window.
void add_window_operations(AppBuilder& builder);

// The shell opens mailto:, tel:, http:// and https:// addresses only (schemes in any case).
bool shell_may_open(std::string_view url);

// Opens an address with the system's handler for its scheme.
using UrlOpener = std::function<Status(const std::string& url)>;

// "plugin:shell|open" {path}: refuses every address the shell may not open, else hands it to
// `open` and answers its outcome.
FrameworkOperation shell_open_operation(UrlOpener open);

}  // namespace quillo::framework
