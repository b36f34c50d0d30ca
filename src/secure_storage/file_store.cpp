// The fallback where no Secret Service answers: the entries as one JSON object in a file only
// the user may read. Every change writes a new file beside the old one and renames it over, so a
// reader sees the old entries or the new ones, never a half-written file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "core/private_files.h"
#include "secure_storage/entry_file.h"
#include "secure_storage/secret_store.h"

namespace quillo::secure_storage {
namespace {

using detail::Entries;

std::string system_error_text(int code) { return std::strerror(code); }

Status write_all(int fd, const std::string& text) {
  std::size_t written = 0;
  while (written < text.size()) {
    ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return err(system_error_text(errno));
    }
    written += static_cast<std::size_t>(n);
  }
  return ok_status();
}

// The file's entries; none when it does not exist.
Result<Entries> read_entries(const std::filesystem::path& file) {
  if (file.empty()) return err("No folder for the protected keys: neither XDG_CONFIG_HOME nor HOME is set");
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return Entries{};
    return err("Could not read " + file.string() + ": " + system_error_text(errno));
  }
  std::string text;
  char buffer[4096];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      int code = errno;
      ::close(fd);
      return err("Could not read " + file.string() + ": " + system_error_text(code));
    }
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return detail::parse_entries(file, text);
}

Status write_entries(const std::filesystem::path& file, const Entries& entries) {
  auto text = detail::entries_text(entries);
  if (!text) return std::move(text).take_error();
  const auto folder = file.parent_path();
  if (auto made = core::create_private_folders(folder); !made) return err("Could not create the folder " + made.error());

  std::string temp = (folder / ("." + file.filename().string() + ".XXXXXX")).string();
  int fd = ::mkstemp(temp.data());
  if (fd < 0) return err("Could not write " + file.string() + ": " + system_error_text(errno));
  // The reason is worked out (errno read) before the clean-up calls can change it.
  auto give_up = [&](const std::string& reason) {
    ::unlink(temp.c_str());
    return err("Could not write " + file.string() + ": " + reason);
  };
  auto fail = [&](const std::string& reason) {
    ::close(fd);
    return give_up(reason);
  };
  if (::fchmod(fd, 0600) != 0) return fail(system_error_text(errno));
  if (auto wrote = write_all(fd, *text); !wrote) return fail(wrote.error());
  if (::fsync(fd) != 0) return fail(system_error_text(errno));
  if (::close(fd) != 0) return give_up(system_error_text(errno));
  if (::rename(temp.c_str(), file.c_str()) != 0) return give_up(system_error_text(errno));
  // The rename itself survives a crash once the folder is on disk too.
  if (int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY); dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return ok_status();
}

}  // namespace

std::unique_ptr<SecretStore> make_file_store(std::filesystem::path file) {
  return detail::make_entry_file_store(std::move(file), read_entries, write_entries);
}

std::filesystem::path default_secret_file() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  std::filesystem::path base;
  if (config && *config == '/') {
    base = config;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    base = std::filesystem::path(home) / ".config";
  } else {
    return {};
  }
  return base / "Quillo" / "protected-keys.json";
}

}  // namespace quillo::secure_storage

namespace quillo::secure_storage {

Status carry_file_entries_over(const std::filesystem::path& file, SecretStore& target) {
  auto entries = read_entries(file);
  if (!entries) return std::move(entries).take_error();
  if (entries->empty() && !std::filesystem::exists(file)) return ok_status();
  for (const auto& [name, value] : *entries) {
    if (auto stored = target.set(name, value); !stored) return stored;
  }
  std::error_code error;
  std::filesystem::remove(file, error);
  if (error) return err("Could not remove " + file.string() + ": " + error.message());
  return ok_status();
}

}  // namespace quillo::secure_storage
