// The keys on Windows: the entries as one JSON object sealed with the user's data protection
// (CryptProtectData, the user's logon secrets, no prompt), in a file of the user's local
// application data. Only the same user on the same profile can unseal it; a file that does not
// unseal is reported damaged, never read as keys. Changes write a new file beside the old one,
// flush it and move it over.
#include "secure_storage/protected_file_store_win32.h"

#include <knownfolders.h>
#include <shlobj.h>

#include "platform/win32/win32_error.h"
#include "secure_storage/entry_file.h"

namespace quillo::secure_storage {
namespace {

using detail::Entries;

// Tells our blobs from those of other programs of the same user.
constexpr char kEntropy[] = "Quillo protected keys";

// The blob borrows the string's bytes, so the string must outlive the call it is passed to. The
// const_cast is needed because DATA_BLOB has no const form; these blobs serve as inputs only.
DATA_BLOB blob_of(const std::string& bytes) {
  return DATA_BLOB{static_cast<DWORD>(bytes.size()), reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data()))};
}

// Leaves out the literal's closing NUL, which sizeof counts. Sealing and unsealing must use the
// same bytes: after a change here, files already written no longer unseal.
DATA_BLOB entropy() { return DATA_BLOB{sizeof kEntropy - 1, reinterpret_cast<BYTE*>(const_cast<char*>(kEntropy))}; }

// Copies out a blob the system allocated, then wipes and frees it, so the blob must not be used
// again. The wipe matters after unsealing, when it holds the keys as plain text.
std::string take_blob(DATA_BLOB& blob) {
  std::string bytes(reinterpret_cast<const char*>(blob.pbData), blob.cbData);
  ::SecureZeroMemory(blob.pbData, blob.cbData);
  ::LocalFree(blob.pbData);
  return bytes;
}

// `missing` is assigned only when the open fails, so the caller must start it as false.
Result<std::string> read_file(const std::filesystem::path& file, bool& missing) {
  HANDLE handle = ::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    // Taken before anything else can overwrite the thread's last error.
    DWORD code = ::GetLastError();
    missing = code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
    return err("Could not read " + file.string() + ": " + platform::win32::system_error_text_of(code));
  }
  std::string bytes;
  char buffer[4096];
  DWORD count = 0;
  // ReadFile reports the end of the file as success with a count of 0, so read_ok tells a finished
  // loop from a failed one. A 5000-byte file arrives as 4096, 904, then 0 bytes.
  BOOL read_ok;
  while ((read_ok = ::ReadFile(handle, buffer, sizeof buffer, &count, nullptr)) && count > 0) bytes.append(buffer, count);
  // Fetched before CloseHandle, which may change the last error.
  std::string reason = read_ok ? "" : platform::win32::last_error_text();
  ::CloseHandle(handle);
  if (!read_ok) return err("Could not read " + file.string() + ": " + reason);
  return bytes;
}

Result<Entries> read_entries(const std::filesystem::path& file, const DataProtectionCalls& calls) {
  bool missing = false;
  auto sealed = read_file(file, missing);
  if (!sealed) {
    // No file yet means no keys yet; other read failures are passed on, so an unreadable file is
    // not taken for an empty one.
    if (missing) return Entries{};
    return std::move(sealed).take_error();
  }
  DATA_BLOB in = blob_of(*sealed), salt = entropy(), out{};
  if (!calls.unprotect(&in, nullptr, &salt, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
    return detail::damaged_key_file(file);
  std::string text = take_blob(out);
  // The entries are parsed out before the plain text is wiped.
  auto entries = detail::parse_entries(file, text);
  ::SecureZeroMemory(text.data(), text.size());
  return entries;
}

Status write_entries(const std::filesystem::path& file, const Entries& entries,
                     const DataProtectionCalls& calls) {
  auto text = detail::entries_text(entries);
  if (!text) return std::move(text).take_error();
  DATA_BLOB in = blob_of(*text), salt = entropy(), out{};
  // With UI forbidden, a call that would need a prompt fails instead of waiting for the user.
  BOOL sealed_ok =
      calls.protect(&in, L"Quillo protected keys", &salt, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out);
  ::SecureZeroMemory(text->data(), text->size());
  if (!sealed_ok) return err("Could not protect the keys: " + platform::win32::last_error_text());
  std::string sealed = take_blob(out);

  auto fail = [&](const std::string& reason) { return err("Could not write " + file.string() + ": " + reason); };
  std::error_code error;
  std::filesystem::create_directories(file.parent_path(), error);
  if (error) return fail(error.message());
  std::filesystem::path temp = file;
  // Appends to the name, giving "protected-keys.dat.new" in the same folder. The move therefore
  // stays on one volume, which MoveFileExW needs here as copying is not allowed.
  temp += L".new";
  // CREATE_ALWAYS empties a leftover from an interrupted write; the share mode of 0 keeps others
  // out until the handle is closed.
  HANDLE handle = ::CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return fail(platform::win32::last_error_text());
  DWORD written = 0;
  // The flush comes before the move, so the old file is not replaced by one whose bytes are still
  // only in the cache.
  bool wrote = ::WriteFile(handle, sealed.data(), static_cast<DWORD>(sealed.size()), &written, nullptr) &&
               written == sealed.size() && ::FlushFileBuffers(handle);
  std::string reason = wrote ? "" : platform::win32::last_error_text();
  ::CloseHandle(handle);
  if (wrote && !::MoveFileExW(temp.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    wrote = false;
    reason = platform::win32::last_error_text();
  }
  // A failure up to here has left the old file in place, so only the new one is deleted.
  if (!wrote) {
    ::DeleteFileW(temp.c_str());
    return fail(reason);
  }
  return ok_status();
}

}  // namespace

std::unique_ptr<SecretStore> make_protected_file_store(std::filesystem::path file, const DataProtectionCalls& calls) {
  // Both functions hold their own copies of the path and the calls. The overload below passes a
  // temporary, so capturing by reference would leave them dangling.
  return std::make_unique<detail::EntryFileStore>(
      [file, calls] { return read_entries(file, calls); },
      [file, calls](const Entries& entries) { return write_entries(file, entries, calls); });
}

std::unique_ptr<SecretStore> make_protected_file_store(std::filesystem::path file) {
  return make_protected_file_store(std::move(file), DataProtectionCalls{});
}

std::filesystem::path default_protected_file() {
  PWSTR folder = nullptr;
  std::filesystem::path file;
  // The folder text must be freed whether or not the call succeeds, and CoTaskMemFree accepts
  // null. On failure the path stays empty.
  if (::SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &folder) == S_OK)
    file = std::filesystem::path(folder) / L"Quillo" / L"protected-keys.dat";
  ::CoTaskMemFree(folder);
  return file;
}

std::unique_ptr<SecretStore> open_user_secret_store() { return make_protected_file_store(default_protected_file()); }

}  // namespace quillo::secure_storage
