/*
 * Registers the operations pages may call and implements the save dialog among them. A call reads
 * its arguments, builds a GTK file chooser over the calling window and returns while the dialog is
 * still open; the answer goes to the page later, from the response signal. What the answer needs
 * travels in a PendingSave owned by that signal connection, so it is freed with the connection
 * whichever way the dialog ends.
 */
#include "framework/gtk/page_operations.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#undef Status  // Xlib's, not ours

#include <filesystem>

#include "framework/downloads.h"
#include "framework/gtk/desktop_handler.h"
#include "framework/save_dialog.h"
#include "framework/window_operations.h"

namespace quillo::framework::gtk {
namespace {

// The GTK window behind a window of the app, found by its X11 window.
::GtkWindow* gtk_window_of(App& app, const std::string& label) {
  // Each failed step gives null, as does a display other than X11, and the dialog then opens
  // without a parent window.
  auto window = app.get_window(label);
  if (!window) return nullptr;
  auto handle = window->native_handle();
  if (!handle) return nullptr;
  ::GtkWindow* found = nullptr;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* item = toplevels; item; item = item->next) {
    GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(item->data));
    if (native && GDK_IS_X11_WINDOW(native) && GDK_WINDOW_XID(native) == *handle) found = GTK_WINDOW(item->data);
  }
  g_list_free(toplevels);
  return found;
}

// Answers the page once the user has chosen (the path) or cancelled (null).
struct PendingSave {
  std::shared_ptr<Responder> responder;
  // Weak, so an open dialog does not keep the application alive.
  std::weak_ptr<App> app;
  std::string window_label;
};

// Everything but the save button, such as cancel, Escape or closing the dialog, leaves `chosen`
// empty.
void on_save_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* pending = static_cast<PendingSave*>(data);
  std::optional<std::filesystem::path> chosen;
  if (response == GTK_RESPONSE_ACCEPT) {
    if (char* path = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
      chosen = std::filesystem::path(path);
      // GTK hands over ownership of the string, and the path has made its own copy.
      g_free(path);
    }
  }
  // With the application gone the page still gets a plain answer: the path as a string, or null.
  if (auto app = pending->app.lock()) answer_save_dialog(*app, pending->window_label, chosen, *pending->responder);
  else pending->responder->resolve(chosen ? Json(chosen->string()) : Json());
  // Must come last: destroying the dialog drops the signal connection, and release_pending_save
  // then frees `pending`.
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

// A dialog that goes away unanswered (the application ends) counts as cancelled.
void release_pending_save(gpointer data, GClosure*) {
  auto* pending = static_cast<PendingSave*>(data);
  pending->responder->resolve(Json());
  delete pending;
}

void save_dialog(App& app, const FrameworkCall& call, const Json& args, std::shared_ptr<Responder> responder) {
  SaveDialogRequest request = read_save_dialog_args(args);
  GtkWidget* dialog = gtk_file_chooser_dialog_new(request.title.c_str(), gtk_window_of(app, call.window_label),
                                                  GTK_FILE_CHOOSER_ACTION_SAVE, "_Cancel", GTK_RESPONSE_CANCEL,
                                                  "_Save", GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  // The chooser asks about an existing file itself and gives the accept response only once the
  // user agrees.
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  const std::optional<std::filesystem::path>& default_path = request.default_path;
  // Without a folder of the page's the dialog would open in the program's working folder.
  if (default_path && default_path->has_parent_path()) {
    // A default of "/home/me/notes/a.txt" opens "/home/me/notes" and proposes "a.txt"; a bare
    // "a.txt" has no parent and takes the other branch.
    gtk_file_chooser_set_current_folder(chooser, default_path->parent_path().c_str());
  } else {
    // Null when the desktop names no download folder, hence the optional below.
    const char* desktop = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    auto is_folder = [](const std::filesystem::path& folder) {
      // The overload with an error code does not throw, so a folder that cannot be examined simply
      // counts as absent.
      std::error_code ignored;
      return std::filesystem::is_directory(folder, ignored);
    };
    std::filesystem::path folder = save_dialog_folder(desktop ? std::optional<std::filesystem::path>(desktop) : std::nullopt,
                                                      g_get_home_dir(), is_folder);
    gtk_file_chooser_set_current_folder(chooser, folder.c_str());
  }
  // Only the last part of the path: the chooser takes the name apart from the folder, and an
  // accompanying folder was already set above.
  if (default_path) gtk_file_chooser_set_current_name(chooser, default_path->filename().c_str());
  for (const SaveFilter& entry : request.filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, entry.name.c_str());
    // The extension comes without its dot: "txt" becomes the pattern "*.txt".
    for (const std::string& extension : entry.extensions) gtk_file_filter_add_pattern(filter, ("*." + extension).c_str());
    gtk_file_chooser_add_filter(chooser, filter);  // takes the filter
  }
  // Blocks input to the program's other windows while the dialog is open, without blocking the
  // main loop.
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  // Built while `app` and `call` are still valid: both are references, and the response arrives
  // after this function has returned.
  auto* pending = new PendingSave{std::move(responder), app.shared_from_this(), call.window_label};
  // From here the connection owns `pending`, and GLib calls release_pending_save when it is
  // dropped.
  g_signal_connect_data(dialog, "response", G_CALLBACK(on_save_response), pending, release_pending_save,
                        static_cast<GConnectFlags>(0));
  gtk_widget_show(dialog);
}

}  // namespace

// The names are the ones pages send, so changing one breaks its callers.
void add_page_operations(AppBuilder& builder) {
  add_window_operations(builder);
  builder.framework_operation("plugin:dialog|save", save_dialog);
  builder.framework_operation("plugin:shell|open", shell_open_operation(open_with_desktop));
}

}  // namespace quillo::framework::gtk
