// What a window asks the X server for, read back over a connection of the test's own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quillo::framework::gtk {

struct XWindowRequest {
  std::vector<std::string> net_wm_state;
  bool decorated = true;
  bool accepts_input = true;
  std::string title;
  int input_rectangles = -1;  // rectangles of the input shape
  int width = 0, height = 0;  // the window's size on the server
  // The size limits the window announces to window managers (WM_NORMAL_HINTS); 0 when unset.
  int min_width = 0, min_height = 0, max_width = 0, max_height = 0;
};

XWindowRequest read_x_window(std::uintptr_t handle);

}  // namespace quillo::framework::gtk
