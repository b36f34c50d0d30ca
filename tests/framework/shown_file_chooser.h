// The file chooser dialog on screen, as a user would see it; null when none shows.
#pragma once

#include <gtk/gtk.h>

inline GtkWidget* shown_file_chooser() {
  GtkWidget* dialog = nullptr;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* item = toplevels; item; item = item->next)
    if (GTK_IS_FILE_CHOOSER_DIALOG(item->data) && gtk_widget_get_visible(GTK_WIDGET(item->data)))
      dialog = GTK_WIDGET(item->data);
  g_list_free(toplevels);
  return dialog;
}
