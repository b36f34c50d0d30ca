/*
 * Chooses paths for downloads and save dialogs without touching the disk itself: whether something
 * exists is asked through the callbacks passed in. A page's suggested name is first cut down to a
 * bare file name, then numbered until it is free, while a path the user chose skips both steps.
 */
#include "framework/downloads.h"

#include <string>

namespace quillo::framework {

std::filesystem::path download_folder(const std::optional<std::filesystem::path>& desktop_folder,
                                      const std::filesystem::path& home) {
  // The empty component adds a trailing separator before normalizing, so /home/u and /home/u/
  // compare equal.
  auto folder_of = [](const std::filesystem::path& path) { return (path / "").lexically_normal(); };
  if (desktop_folder && desktop_folder->is_absolute() && folder_of(*desktop_folder) != folder_of(home))
    return *desktop_folder;
  return home / "Downloads";
}

std::filesystem::path save_dialog_folder(const std::optional<std::filesystem::path>& desktop_folder,
                                         const std::filesystem::path& home, const PathExists& is_folder) {
  if (desktop_folder && desktop_folder->is_absolute() && is_folder(*desktop_folder)) return *desktop_folder;
  return home;
}

std::string download_file_name(std::string_view suggested) {
  std::size_t slash = suggested.find_last_of("/\\");
  std::string name(slash == std::string_view::npos ? suggested : suggested.substr(slash + 1));
  // Nulls go before the tests below, so two dots with a null between them are still caught as
  // "..".
  std::erase(name, '\0');
  if (name.empty() || name == "." || name == "..") return "download";
  return name;
}

DownloadDestination download_destination(const std::optional<std::filesystem::path>& chosen,
                                         const std::filesystem::path& folder, std::string_view suggested_name,
                                         const PathExists& exists) {
  if (chosen) return {*chosen, true};
  std::filesystem::path name(download_file_name(suggested_name));
  // "notes.tar.gz" keeps ".gz" as its extension: "notes.tar (1).gz" is still a gzip file.
  std::string stem = name.stem().string(), extension = name.extension().string();
  std::filesystem::path candidate = folder / name;
  // With "a.txt" and "a (1).txt" taken, n reaches 2 and gives "a (2).txt"; the loop ends only when
  // exists answers false.
  for (int n = 1; exists(candidate); ++n)
    candidate = folder / (stem + " (" + std::to_string(n) + ")" + extension);
  return {candidate, false};
}

}  // namespace quillo::framework
