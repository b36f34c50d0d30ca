/*
 * Reads the page's dialog arguments leniently, and passes the user's answer first to the app's
 * memory and then to the page.
 */
#include "framework/save_dialog.h"

#include "framework/downloads.h"

namespace quillo::framework {

SaveDialogRequest read_save_dialog_args(const Json& args) {
  SaveDialogRequest request;
  if (auto title = text_arg(args, "title")) request.title = *title;
  if (auto given = text_arg(args, "defaultPath")) request.default_path = std::filesystem::path(*given);
  auto filters = args.find("filters");
  if (filters == args.end() || !filters->is_array()) return request;
  for (const Json& entry : *filters) {
    if (!entry.is_object()) continue;
    SaveFilter filter{text_arg(entry, "name").value_or(""), {}};
    if (auto extensions = entry.find("extensions"); extensions != entry.end() && extensions->is_array())
      for (const Json& extension : *extensions)
        if (extension.is_string()) filter.extensions.push_back(extension.get<std::string>());
    // A filter is kept even when its name or extensions are missing; only an entry that is not an
    // object is skipped.
    request.filters.push_back(std::move(filter));
  }
  return request;
}

void answer_save_dialog(App& app, const std::string& window_label, const std::optional<std::filesystem::path>& chosen,
                        Responder& responder) {
  // The choice is stored before the page hears of it, so a download the page then starts can find
  // it. A cancel is passed on too, as nullopt.
  if (auto* memory = dynamic_cast<SaveChoiceMemory*>(&app)) memory->remember_save_choice(window_label, chosen);
  responder.resolve(chosen ? Json(chosen->string()) : Json());
}

}  // namespace quillo::framework
