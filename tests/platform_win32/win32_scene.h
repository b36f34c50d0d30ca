// Real Win32 windows for the backend's tests: a top-level window with one child control, made
// on a thread of its own that pumps its messages, so calls from the test thread cross threads
// as they do between the program and another application.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/memory_system.h"
#include "platform/windowing.h"

namespace quillo::platform::win32::testing {

class WindowThread {
 public:
  // `control_class` is "Edit", "RichEdit20W" or any registered class; the control takes the
  // thread's focus and the window comes to the foreground.
  WindowThread(std::u16string control_class, std::u16string text);
  ~WindowThread();
  WindowThread(const WindowThread&) = delete;
  WindowThread& operator=(const WindowThread&) = delete;

  NativeWindowHandle window() const { return reinterpret_cast<NativeWindowHandle>(window_); }
  NativeWindowHandle control() const { return reinterpret_cast<NativeWindowHandle>(control_); }
  ThreadId thread() const { return thread_id_; }

  // Runs the task on the window's thread and waits for it.
  void run(const std::function<void()>& task);
  std::u16string control_text();
  void select(std::size_t start, std::size_t end);
  // The thread stops pumping messages until resume() (or the end).
  void hang();
  void resume();

 private:
  void main(std::u16string control_class, std::u16string text);

  std::thread thread_;
  HANDLE ready_ = nullptr;
  HANDLE resume_ = nullptr;
  HWND window_ = nullptr;
  HWND control_ = nullptr;
  DWORD thread_id_ = 0;
};

// A hidden top-level window of the test thread.
HWND make_hidden_window();

// Whether the window's region is the union of the shapes (square ones where both ellipse sizes
// are 0), compared point by point: the system may keep an equal region in bands of its own.
// Points are compared within the union's box, cut to +-4096 so huge shapes stay cheap to scan.
bool window_region_is(HWND window, const std::vector<RegionShape>& shapes);

}  // namespace quillo::platform::win32::testing
