// What a run without a session bus writes to standard error for repeated dialogs and
// notifications: two save dialogs opened and closed, as a page's save opens them, and three
// desktop notifications, each followed by a second of the main loop for its answer. Run by
// framework_gtk_tests, which counts the lines.
#include <gtk/gtk.h>

#include "framework/gtk/desktop_notifications.h"
#include "framework/gtk/glib_log.h"

namespace {

void run_loop_for(guint milliseconds) {
  g_timeout_add(milliseconds, [](gpointer) -> gboolean {
    gtk_main_quit();
    return G_SOURCE_REMOVE;
  }, nullptr);
  gtk_main();
}

}  // namespace

int main() {
  quillo::framework::gtk::install_log_writer();
  if (!gtk_init_check(nullptr, nullptr)) return 2;
  for (int dialog = 0; dialog < 2; ++dialog) {
    GtkWidget* chooser = gtk_file_chooser_dialog_new("Save Audio", nullptr, GTK_FILE_CHOOSER_ACTION_SAVE, "_Cancel",
                                                     GTK_RESPONSE_CANCEL, "_Save", GTK_RESPONSE_ACCEPT, nullptr);
    gtk_widget_show(chooser);
    run_loop_for(300);
    gtk_widget_destroy(chooser);
    run_loop_for(500);
  }
  const quillo::framework::gtk::NotificationSender sender{"Quillo", "com.quillo.desktop", {}};
  for (int notification = 0; notification < 3; ++notification) {
    quillo::framework::gtk::send_desktop_notification(sender, "Quillo transcript ready", "Your transcript is ready.");
    run_loop_for(1000);
  }
  return 0;
}
