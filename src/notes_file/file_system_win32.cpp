// The notes file's OS layer on Windows: the roaming known folder, LockFileEx on the lock file,
// files opened so that a writer may replace them meanwhile, and the replacement written and
// flushed beside the target and moved over it with MoveFileExW.
#include "notes_file/file_system_win32.h"

#include <fcntl.h>
#include <io.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "notes_file/file_system.h"
#include "notes_file/temp_files.h"
#include "platform/win32/win32_error.h"

namespace quillo::notes_file::os {
namespace {

// Longer than the coarsest timestamp granularity of the file systems in use (2 s on FAT).
constexpr std::int64_t kSettledAfterNs = 3'000'000'000;
// A reader has the target open only for one read, but while it does, moving over the target
// fails; the replacement waits for it this often, this long apart.
constexpr int kReplaceAttempts = 100;
constexpr DWORD kReplaceRetryMs = 20;
// 100 ns ticks between 1601-01-01 and 1970-01-01.
constexpr std::int64_t kUnixEpochTicks = 116'444'736'000'000'000;

Error last_error() { return err(platform::win32::last_error_text()); }

// The system's text for a sharing violation names neither the file nor the cause; this one
// names both, and what the user can do: "notes.json is open in another program and cannot be
// read until that program closes it". Other codes keep the system's text.
Error file_error(DWORD code, const std::filesystem::path& path, const char* what_is_kept_from_us) {
  const std::u8string name = path.filename().u8string();
  if (code != ERROR_SHARING_VIOLATION || name.empty()) return err(platform::win32::system_error_text_of(code));
  return err(std::string(name.begin(), name.end()) + " is open in another program and cannot be " +
             what_is_kept_from_us + " until that program closes it");
}

std::int64_t ticks_to_unix_ns(std::int64_t ticks) { return (ticks - kUnixEpochTicks) * 100; }

std::int64_t filetime_ticks(const FILETIME& time) {
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
}

HANDLE handle_of(int fd) { return reinterpret_cast<HANDLE>(::_get_osfhandle(fd)); }

// A C runtime descriptor owning the handle, or the error (the handle closed).
Result<UniqueFd> descriptor_for(HANDLE handle, int flags) {
  int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), flags);
  if (fd < 0) {
    ::CloseHandle(handle);
    return err(platform::win32::system_error_text_of(ERROR_TOO_MANY_OPEN_FILES));
  }
  return UniqueFd(fd);
}

// Reads at the offset without moving anything another reader relies on; 0 at the end.
Result<std::size_t> read_at(int fd, char* buffer, std::size_t size, std::uint64_t offset) {
  OVERLAPPED position{};
  position.Offset = static_cast<DWORD>(offset);
  position.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD count = 0;
  DWORD want = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
  if (!::ReadFile(handle_of(fd), buffer, want, &count, &position)) {
    if (::GetLastError() == ERROR_HANDLE_EOF) return std::size_t{0};
    return last_error();
  }
  return static_cast<std::size_t>(count);
}

// Whether another program's handle keeps the file from being replaced: it has the file open
// without sharing its deletion, which a move over it needs. The move itself reports that as
// access denied, like a file the user may not change.
bool held_against_replacing(const std::filesystem::path& file) {
  HANDLE probe = ::CreateFileW(file.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (probe == INVALID_HANDLE_VALUE) return ::GetLastError() == ERROR_SHARING_VIOLATION;
  ::CloseHandle(probe);
  return false;
}

bool process_is_running(std::uint64_t pid) {
  if (pid == 0 || pid > 0xFFFFFFFFu) return false;
  HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
  // A process we may not look at runs all the same.
  if (process == nullptr) return ::GetLastError() == ERROR_ACCESS_DENIED;
  DWORD code = 0;
  bool running = ::GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
  ::CloseHandle(process);
  return running;
}

}  // namespace

ReplacementCalls& replacement_calls() {
  static ReplacementCalls calls;
  return calls;
}

std::optional<std::filesystem::path> environment_path(const char* name) {
  std::wstring wide_name(name, name + std::char_traits<char>::length(name));
  const wchar_t* value = ::_wgetenv(wide_name.c_str());
  if (value == nullptr || *value == L'\0') return std::nullopt;
  return std::filesystem::path(value);
}

std::optional<std::filesystem::path> roaming_app_data_dir() {
  PWSTR folder = nullptr;
  if (::SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_DEFAULT, nullptr, &folder) != S_OK) {
    ::CoTaskMemFree(folder);
    return std::nullopt;
  }
  std::filesystem::path path(folder);
  ::CoTaskMemFree(folder);
  return path;
}

bool identity_is_settled(const FileIdentity& identity) {
  FILETIME now{};
  ::GetSystemTimePreciseAsFileTime(&now);
  std::int64_t newest = std::max(identity.modified_ns, identity.changed_ns);
  return ticks_to_unix_ns(filetime_ticks(now)) - newest > kSettledAfterNs;
}

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) ::_close(fd_);
}

Result<FileIdentity> OpenedFile::identity() const {
  BY_HANDLE_FILE_INFORMATION info{};
  FILE_BASIC_INFO times{};
  if (!::GetFileInformationByHandle(handle_of(fd_.get()), &info) ||
      !::GetFileInformationByHandleEx(handle_of(fd_.get()), FileBasicInfo, &times, sizeof times))
    return last_error();
  return FileIdentity{info.dwVolumeSerialNumber,
                      (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow,
                      (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow,
                      ticks_to_unix_ns(times.LastWriteTime.QuadPart), ticks_to_unix_ns(times.ChangeTime.QuadPart)};
}

// Windows keeps the bytes on the heap: a mapping of their own is the Linux form's page-fault
// saving, which this build does not need to match.
FileBytes::~FileBytes() { delete[] data_; }

void FileBytes::reserve(std::size_t capacity) {
  if (capacity <= capacity_) return;
  char* data = new char[capacity];
  if (size_ > 0) std::memcpy(data, data_, size_);
  delete[] data_;
  data_ = data;
  capacity_ = capacity;
}

Result<FileBytes> OpenedFile::read_bytes(FileBytes spare) const {
  // Read straight into the buffer, sized from the file with room to see the end.
  LARGE_INTEGER size{};
  std::size_t expected = ::GetFileSizeEx(handle_of(fd_.get()), &size) && size.QuadPart > 0
                             ? static_cast<std::size_t>(size.QuadPart)
                             : 0;
  FileBytes bytes = spare.capacity() / 2 <= expected + 1 ? std::move(spare) : FileBytes();
  bytes.set_size(0);
  bytes.reserve(expected + 1);
  std::size_t length = 0;
  while (true) {
    if (length == bytes.capacity()) bytes.reserve(bytes.capacity() * 2);
    auto count = read_at(fd_.get(), bytes.data() + length, bytes.capacity() - length, length);
    if (!count) return std::move(count).take_error();
    if (*count == 0) break;
    length += *count;
    bytes.set_size(length);
  }
  return bytes;
}

Result<std::string> OpenedFile::read_all() const {
  auto bytes = read_bytes();
  if (!bytes) return std::move(bytes).take_error();
  return std::string(bytes->view());
}

Result<bool> OpenedFile::content_equals(const ContentPieces& expected) const {
  std::vector<char> buffer(256 * 1024);
  return contents_equal(expected, buffer, [this](char* into, std::size_t size, std::uint64_t offset) {
    return read_at(fd_.get(), into, size, offset);
  });
}

// Only a file on disk is read or locked: a pipe or a device (CON, a named pipe) could block
// the reading thread for ever.
Status check_disk_file(HANDLE file, const std::filesystem::path& path) {
  DWORD type = ::GetFileType(file);
  if (type == FILE_TYPE_DISK) return {};
  ::CloseHandle(file);
  return detail::not_a_regular_file(path, type == FILE_TYPE_PIPE ? "a pipe" : type == FILE_TYPE_CHAR ? "a device" : "not a file");
}

Result<std::optional<OpenedFile>> open_existing(const std::filesystem::path& path) {
  // Shared for deletion too, so a writer's replacement goes through while this file is open.
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    DWORD code = ::GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return std::optional<OpenedFile>();
    return file_error(code, path, "read");
  }
  if (Status disk = check_disk_file(file, path); !disk) return std::move(disk).take_error();
  auto fd = descriptor_for(file, _O_RDONLY);
  if (!fd) return std::move(fd).take_error();
  return std::optional<OpenedFile>(std::in_place, std::move(fd.value()));
}

Result<ExclusiveLock> lock_exclusive(const std::filesystem::path& lock_path, LockWait wait, bool* held_elsewhere) {
  HANDLE file = ::CreateFileW(lock_path.c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return file_error(::GetLastError(), lock_path, "locked");
  if (Status disk = check_disk_file(file, lock_path); !disk) return std::move(disk).take_error();
  // The first byte stands for the whole file; the system releases it when the handle closes,
  // the process's end included.
  const int wait_ms = wait == LockWait::Bounded ? detail::kLockWaitMs : 0;
  Status locked = detail::wait_for_lock(lock_path, wait_ms, [&]() -> Result<bool> {
    OVERLAPPED whole{};
    if (::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &whole)) return true;
    if (::GetLastError() == ERROR_LOCK_VIOLATION) return false;
    return last_error();
  }, held_elsewhere);
  if (!locked) {
    ::CloseHandle(file);
    return std::move(locked).take_error();
  }
  auto fd = descriptor_for(file, _O_RDWR);
  if (!fd) return std::move(fd).take_error();
  return ExclusiveLock(std::move(fd.value()));
}

Status replace_file_atomically(const std::filesystem::path& path, std::string_view content) {
  return replace_file_atomically(path, [content](const PieceTaker& take) -> Status {
    take(content);
    return {};
  });
}

// No watch is kept here: a read after our own write is proven by the file's bytes, or by times
// settled long enough, as after any other writer's.
bool WrittenFile::unchanged_as(const FileIdentity&) { return false; }

Status replace_file_atomically(const std::filesystem::path& path, const ContentPieces& content,
                               std::unique_ptr<WrittenFile>* written) {
  if (written) written->reset();
  auto resolved = detail::follow_links(path);
  if (!resolved) return std::move(resolved).take_error();
  const std::filesystem::path& target = *resolved;
  const ReplacementCalls& calls = replacement_calls();
  std::filesystem::path temp;
  HANDLE file = INVALID_HANDLE_VALUE;
  while (file == INVALID_HANDLE_VALUE) {
    temp = target.parent_path() / detail::next_temp_name(target, ::GetCurrentProcessId());
    file =
        calls.create_file(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE && ::GetLastError() != ERROR_FILE_EXISTS) return last_error();
  }
  auto give_up = [&](Error error) -> Status {
    if (file != INVALID_HANDLE_VALUE) calls.close_handle(file);
    ::DeleteFileW(temp.c_str());
    return error;
  };
  std::optional<Error> failed;
  Status given = content([&](std::string_view piece) {
    while (!piece.empty()) {
      DWORD written = 0;
      DWORD size = static_cast<DWORD>(std::min<std::size_t>(piece.size(), 1u << 30));
      if (!calls.write_file(file, piece.data(), size, &written, nullptr)) {
        failed = last_error();
        return false;
      }
      piece.remove_prefix(written);
    }
    return true;
  });
  if (failed) return give_up(std::move(*failed));
  if (!given) return give_up(std::move(given).take_error());
  if (!calls.flush_file_buffers(file)) return give_up(last_error());
  bool closed = calls.close_handle(file);
  file = INVALID_HANDLE_VALUE;
  if (!closed) return give_up(last_error());
  detail::run_before_replace_hook();
  for (int attempt = 1;
       !calls.move_file(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH); ++attempt) {
    DWORD code = ::GetLastError();
    if ((code != ERROR_ACCESS_DENIED && code != ERROR_SHARING_VIOLATION) || attempt == kReplaceAttempts) {
      if (code == ERROR_ACCESS_DENIED && held_against_replacing(target)) code = ERROR_SHARING_VIOLATION;
      return give_up(file_error(code, path, "saved"));
    }
    ::Sleep(kReplaceRetryMs);
  }
  return {};
}

Status create_private_folders(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> missing;  // innermost first
  for (std::filesystem::path level = folder; !level.empty(); level = level.parent_path()) {
    DWORD attributes = ::GetFileAttributesW(level.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
      if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return err(platform::win32::system_error_text_of(ERROR_DIRECTORY));
      break;
    }
    DWORD code = ::GetLastError();
    if (code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND) return err(platform::win32::system_error_text_of(code));
    missing.push_back(level);
    if (level == level.parent_path()) break;
  }
  for (auto level = missing.rbegin(); level != missing.rend(); ++level)
    if (!::CreateDirectoryW(level->c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS) return last_error();
  return {};
}

void remove_stale_temp_files(const std::filesystem::path& path) {
  detail::remove_temp_files_of_ended_writers(path, process_is_running);
}

}  // namespace quillo::notes_file::os
