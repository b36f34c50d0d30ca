#include "framework/gtk/page_operations.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#undef Status  // Xlib's, not ours

#include <filesystem>

#include "framework/gtk/desktop_handler.h"
#include "framework/gtk/downloads.h"
#include "framework/window_operations.h"

namespace quillo::framework::gtk {
namespace {

// The GTK window behind a window of the app, found by its X11 window.
::GtkWindow* gtk_window_of(App& app, const std::string& label) {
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
// The answer is also remembered for the window's next download (a page saves through one).
struct PendingSave {
  std::shared_ptr<Responder> responder;
  std::weak_ptr<App> app;
  std::string window_label;
};

void on_save_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* pending = static_cast<PendingSave*>(data);
  Json answer;
  if (response == GTK_RESPONSE_ACCEPT) {
    if (char* path = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
      answer = path;
      g_free(path);
    }
  }
  if (auto app = pending->app.lock())
    if (auto* memory = dynamic_cast<SaveChoiceMemory*>(app.get()))
      memory->remember_save_choice(pending->window_label, answer.is_string()
                                                              ? std::optional<std::filesystem::path>(answer.get<std::string>())
                                                              : std::nullopt);
  pending->responder->resolve(std::move(answer));
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

// A dialog that goes away unanswered (the application ends) counts as cancelled.
void release_pending_save(gpointer data, GClosure*) {
  auto* pending = static_cast<PendingSave*>(data);
  pending->responder->resolve(Json());
  delete pending;
}

// Arguments: title, defaultPath (a file name, or a path whose folder the dialog opens in) and
// filters [{name, extensions: ["json", ...]}], all optional.
void save_dialog(App& app, const FrameworkCall& call, const Json& args, std::shared_ptr<Responder> responder) {
  std::string title = text_arg(args, "title").value_or("Save File");
  GtkWidget* dialog = gtk_file_chooser_dialog_new(title.c_str(), gtk_window_of(app, call.window_label),
                                                  GTK_FILE_CHOOSER_ACTION_SAVE, "_Cancel", GTK_RESPONSE_CANCEL,
                                                  "_Save", GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  std::optional<std::filesystem::path> default_path;
  if (auto given = text_arg(args, "defaultPath")) default_path = *given;
  // Without a folder of the page's the dialog would open in the program's working folder.
  if (default_path && default_path->has_parent_path()) {
    gtk_file_chooser_set_current_folder(chooser, default_path->parent_path().c_str());
  } else {
    const char* desktop = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    auto is_folder = [](const std::filesystem::path& folder) {
      std::error_code ignored;
      return std::filesystem::is_directory(folder, ignored);
    };
    std::filesystem::path folder = save_dialog_folder(desktop ? std::optional<std::filesystem::path>(desktop) : std::nullopt,
                                                      g_get_home_dir(), is_folder);
    gtk_file_chooser_set_current_folder(chooser, folder.c_str());
  }
  if (default_path) gtk_file_chooser_set_current_name(chooser, default_path->filename().c_str());
  if (auto filters = args.find("filters"); filters != args.end() && filters->is_array()) {
    for (const Json& entry : *filters) {
      if (!entry.is_object()) continue;
      GtkFileFilter* filter = gtk_file_filter_new();
      gtk_file_filter_set_name(filter, text_arg(entry, "name").value_or("").c_str());
      if (auto extensions = entry.find("extensions"); extensions != entry.end() && extensions->is_array()) {
        for (const Json& extension : *extensions)
          if (extension.is_string()) gtk_file_filter_add_pattern(filter, ("*." + extension.get<std::string>()).c_str());
      }
      gtk_file_chooser_add_filter(chooser, filter);  // takes the filter
    }
  }
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  auto* pending = new PendingSave{std::move(responder), app.shared_from_this(), call.window_label};
  g_signal_connect_data(dialog, "response", G_CALLBACK(on_save_response), pending, release_pending_save,
                        static_cast<GConnectFlags>(0));
  gtk_widget_show(dialog);
}

// Argument: path, the address to open.
void shell_open(App&, const FrameworkCall& call, const Json& args, std::shared_ptr<Responder> responder) {
  auto url = text_arg(args, "path");
  if (!url) return responder->reject(Json("invalid args `path` for command `" + call.operation + "`: expected a string"));
  if (!shell_may_open(*url))
    return responder->reject(Json("the shell opens only mailto:, tel:, http:// and https:// addresses, not `" + *url + "`"));
  answer_status(*responder, open_with_desktop(*url));
}

}  // namespace

void add_page_operations(AppBuilder& builder) {
  add_window_operations(builder);
  builder.framework_operation("plugin:dialog|save", save_dialog);
  builder.framework_operation("plugin:shell|open", shell_open);
}

}  // namespace quillo::framework::gtk
