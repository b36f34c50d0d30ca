/*
 * Copies a fixed list of entries from the legacy identifier's webview profile into the current one
 * and leaves the legacy profile in place. An entry is copied when it exists on the legacy side and
 * its current counterpart holds no data: folders go through the recursive copy, regular files are
 * copied directly. An entry that arrived with data is therefore skipped by the next call. Errors
 * travel up as Status, and the first one ends the loop and becomes one line on the error stream.
 */
#include "program/profile_migration.h"

#include <array>
#include <cerrno>
#include <iostream>
#include <system_error>

#include "core/folders.h"

namespace quillo::program {

namespace fs = std::filesystem;

namespace {

constexpr std::array<const char*, 6> kProfileEntries = {"Local Storage", "IndexedDB",   "Session Storage",
                                                        "blob_storage",  "Preferences", "Secure Preferences"};

// For kCurrentIdentifier this gives com.quillo.desktop/EBWebView/Default below the given folder.
fs::path profile_of(const fs::path& local_app_data, const char* identifier) {
  return local_app_data / identifier / "EBWebView" / "Default";
}

Status failed(const std::error_code& error) { return err(error.message()); }

// Data already in the current profile is never overwritten; volatile files do not count.
bool holds_data(const fs::path& destination) {
  std::error_code error;
  fs::file_status status = fs::status(destination, error);
  if (error || !fs::exists(status)) return false;
  if (!fs::is_directory(status)) {
    // A file counts from one byte up, so an empty "Preferences" is still replaced.
    std::uintmax_t size = fs::file_size(destination, error);
    return !error && size > 0;
  }
  fs::directory_iterator listing(destination, error);
  // A folder that cannot be opened for listing counts as holding data, which keeps migrate_entry
  // from deleting it.
  if (error) return true;
  for (; !error && listing != fs::directory_iterator(); listing.increment(error)) {
    // With LOCK and LOG alone the folder counts as empty; one other name, even an empty subfolder,
    // is data.
    if (!is_volatile_profile_file(listing->path())) return true;
  }
  return false;
}

Status migrate_entry(const fs::path& source, const fs::path& destination) {
  std::error_code error;
  fs::file_status source_status = fs::status(source, error);
  // A missing source or an occupied destination is a success, so the caller goes on to the next
  // entry.
  if (error || !fs::exists(source_status) || holds_data(destination)) return {};
  // Neither copy_file nor a look at the entry creates the profile folder, which may not exist yet.
  fs::create_directories(destination.parent_path(), error);
  if (error) return failed(error);
  if (fs::is_directory(source_status)) {
    fs::file_status existing = fs::symlink_status(destination, error);
    if (!error && fs::exists(existing)) {
      // Only a folder (or a link) can be deleted as a folder.
      if (!fs::is_directory(existing) && !fs::is_symlink(existing)) return failed(std::make_error_code(std::errc::not_a_directory));
      // Clears leftovers such as a stale LOCK before the copy; for a link, only the link goes, not
      // its target.
      fs::remove_all(destination, error);
      if (error) return failed(error);
    }
    return copy_dir_recursive(source, destination);
  }
  if (fs::is_regular_file(source_status)) {
    fs::copy_file(source, destination, fs::copy_options::overwrite_existing, error);
    if (error) return failed(error);
  }
  return {};
}

}  // namespace

bool is_volatile_profile_file(const fs::path& path) {
  const std::string name = path.filename().string();
  return name == "LOCK" || name == "LOG" || name == "LOG.old";
}

Status copy_dir_recursive(const fs::path& source, const fs::path& destination) {
  std::error_code error;
  fs::create_directories(destination, error);
  if (error) return failed(error);
  fs::directory_iterator listing(source, error);
  for (; !error && listing != fs::directory_iterator(); listing.increment(error)) {
    const fs::directory_entry& entry = *listing;
    if (is_volatile_profile_file(entry.path())) continue;
    fs::path target = destination / entry.path().filename();
    // Links are not followed here, so the recursion cannot loop through one; a link to a file is
    // copied as that file's content.
    fs::file_status status = entry.symlink_status(error);
    if (error) return failed(error);
    if (fs::is_directory(status)) {
      Status copied = copy_dir_recursive(entry.path(), target);
      if (!copied) return copied;
    } else {
      fs::copy_file(entry.path(), target, fs::copy_options::overwrite_existing, error);
      if (error) return failed(error);
    }
  }
  // A failed listing ends the loop just as the last entry does; this check tells the two apart.
  if (error) return failed(error);
  return {};
}

void migrate_legacy_webview_profile() { migrate_legacy_webview_profile(core::local_app_data_dir(), std::cerr); }

void migrate_legacy_webview_profile(const std::optional<fs::path>& local_app_data, std::ostream& errors) {
  if (!local_app_data) return;
  fs::path legacy = profile_of(*local_app_data, kLegacyIdentifier);
  fs::path current = profile_of(*local_app_data, kCurrentIdentifier);
  std::error_code error;
  // No legacy profile is the ordinary case and leaves no line on `errors`.
  if (!fs::exists(fs::status(legacy, error)) || error) return;
  for (const char* entry : kProfileEntries) {
    Status migrated = migrate_entry(legacy / entry, current / entry);
    if (!migrated) {
      errors << "Quillo legacy profile migration skipped: " << migrated.error() << "\n" << std::flush;
      return;
    }
  }
}

}  // namespace quillo::program
