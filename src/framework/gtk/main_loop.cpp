#include "framework/gtk/main_loop.h"

#include <glib.h>

namespace quillo::framework::gtk {

std::shared_ptr<MainThread> adopt_gtk_main_thread() {
  return MainThread::adopt_current([](std::shared_ptr<MainThread> main) {
    // The idle source keeps the object alive until it has run.
    auto* keep = new std::shared_ptr<MainThread>(std::move(main));
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          (*static_cast<std::shared_ptr<MainThread>*>(data))->drain();
          return G_SOURCE_REMOVE;
        },
        keep, [](gpointer data) { delete static_cast<std::shared_ptr<MainThread>*>(data); });
  });
}

}  // namespace quillo::framework::gtk
