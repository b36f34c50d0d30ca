// The event loop on Win32: the thread's message loop, with MainThread's work carried in by a
// message to a message-only window of that thread.
#pragma once

#include <windows.h>

#include <memory>

#include "framework/main_thread.h"

namespace quillo::framework::win32 {

// Per-monitor DPI awareness (version 2) for the whole process, before its first window: sizes
// and positions are then the monitors' own pixels, and windows get WM_DPICHANGED.
void become_per_monitor_dpi_aware();

// The calling thread, which runs the message loop, becomes the main thread.
std::shared_ptr<MainThread> adopt_win32_main_thread();

// Registers the window class of this program's module, or finds it registered already.
bool register_window_class(const wchar_t* name, WNDPROC procedure, UINT style = 0, HCURSOR cursor = nullptr);
// A message-only window of that class on the calling thread; null when it cannot be made.
HWND create_message_window(const wchar_t* class_name);

// Runs the calling thread's message loop until WM_QUIT; gives the code given to PostQuitMessage.
int run_message_loop();

}  // namespace quillo::framework::win32
