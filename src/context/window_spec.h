// One window definition in the framework's window-configuration form. Default values are the
// framework's defaults, so code that builds a window anew sets only what it asks for.
#pragma once

#include <optional>
#include <string>

namespace quillo::context {

struct WindowSpec {
  std::string label;
  std::string url;  // a path among the program's own pages, e.g. "index.html"
  std::string title;
  double width = 800;  // logical pixels
  double height = 600;
  std::optional<double> min_width, min_height, max_width, max_height;
  std::optional<double> x, y;
  bool center = false;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool decorations = true;
  bool transparent = false;
  bool shadow = true;
  bool visible = true;
  bool focus = true;
  bool focusable = true;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool drag_drop_enabled = true;
  bool zoom_hotkeys_enabled = false;
};

}  // namespace quillo::context
