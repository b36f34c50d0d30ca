// What a page asks of the save dialog ("plugin:dialog|save"), read alike by every backend.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "framework/framework.h"

namespace quillo::framework {

struct SaveFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot: "json"
};

struct SaveDialogRequest {
  std::string title = "Save File";
  std::optional<std::filesystem::path> default_path;  // a file name, or a path whose folder the dialog opens in
  std::vector<SaveFilter> filters;
};

// Arguments: title, defaultPath and filters [{name, extensions: ["json", ...]}], all optional;
// what is not of its kind counts as absent.
SaveDialogRequest read_save_dialog_args(const Json& args);

// The user's answer to the dialog, for the page (the path, or null when cancelled) and for the
// window's next download, which takes it (downloads.h).
void answer_save_dialog(App& app, const std::string& window_label, const std::optional<std::filesystem::path>& chosen,
                        Responder& responder);

}  // namespace quillo::framework
