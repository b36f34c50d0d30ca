// Where a page's download goes: to the path the user chose in the save dialog just before it,
// else into the user's download folder under a name that overwrites nothing.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quillo::framework {

struct DownloadDestination {
  std::filesystem::path path;
  bool may_overwrite = false;  // the user confirmed the chosen path in the dialog
};

using PathExists = std::function<bool(const std::filesystem::path&)>;

// The download folder: the desktop's (XDG) when it names one other than home, else
// home/Downloads; downloads never land in the home folder itself.
std::filesystem::path download_folder(const std::optional<std::filesystem::path>& desktop_folder,
                                      const std::filesystem::path& home);

// Where a save dialog opens when the page names no folder: the desktop's download folder (XDG)
// when it names a folder that is there, else home.
std::filesystem::path save_dialog_folder(const std::optional<std::filesystem::path>& desktop_folder,
                                         const std::filesystem::path& home, const PathExists& is_folder);

// The suggested name without any folder part; "download" when nothing usable is left.
std::string download_file_name(std::string_view suggested);

// The chosen path as it stands, else the first free one of "name.ext", "name (1).ext",
// "name (2).ext", ... in the folder.
DownloadDestination download_destination(const std::optional<std::filesystem::path>& chosen,
                                         const std::filesystem::path& folder, std::string_view suggested_name,
                                         const PathExists& exists);

}  // namespace quillo::framework

namespace quillo::framework {

// The application's memory of each window's last save-dialog answer (none: cancelled), which
// the window's next download takes.
class SaveChoiceMemory {
 public:
  virtual ~SaveChoiceMemory() = default;
  virtual void remember_save_choice(const std::string& window_label, std::optional<std::filesystem::path> path) = 0;
};

}  // namespace quillo::framework
