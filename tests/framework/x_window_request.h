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
};

XWindowRequest read_x_window(std::uintptr_t handle);

}  // namespace quillo::framework::gtk
