// The GTK main loop's side of MainThread.
#pragma once

#include <memory>

#include "framework/main_thread.h"

namespace quillo::framework::gtk {

// The calling thread, which runs the GTK main loop, becomes the main thread; queued work runs
// from an idle source.
std::shared_ptr<MainThread> adopt_gtk_main_thread();

}  // namespace quillo::framework::gtk
