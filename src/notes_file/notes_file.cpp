#include "notes_file/notes_file.h"

#include <cstdlib>
#include <mutex>
#include <system_error>

#include "notes_file/file_system.h"
#include "notes_file/note_json.h"
#include "notes_file/text.h"

namespace quillo::notes_file {
namespace {

// The process-wide notes file lock. Nothing in memory is half changed when a holder fails (the
// file is replaced whole, the cache entry is replaced whole), so a plain mutex serves.
std::mutex notes_file_mutex;

// The last list parsed, served again while the file's identity is unchanged. Only files whose
// timestamps have settled are remembered (see os::identity_is_settled). Guarded by the mutex.
struct ParsedFile {
  std::filesystem::path path;
  os::FileIdentity identity;
  std::shared_ptr<std::vector<Note>> notes;
};
ParsedFile cache;

struct Paths {
  std::filesystem::path file;
  std::filesystem::path lock;
};

Result<Paths> resolve_paths() {
  auto folder = notes_data_dir();
  if (!folder) return std::move(folder).take_error();
  return Paths{*folder / "notes.json", *folder / "notes.json.lock"};
}

// With the mutex held.
Result<std::shared_ptr<std::vector<Note>>> load_locked(const std::filesystem::path& file) {
  auto opened = os::open_existing(file);
  if (!opened) return std::move(opened).take_error();
  if (!*opened) return std::make_shared<std::vector<Note>>();
  auto identity = (*opened)->identity();
  if (identity && cache.notes && cache.path == file && cache.identity == *identity) return cache.notes;
  cache = {};
  auto text = (*opened)->read_all();
  if (!text) return std::move(text).take_error();
  if (is_blank(*text)) return std::make_shared<std::vector<Note>>();
  auto parsed = parse_notes_json(*text);
  if (!parsed) return std::move(parsed).take_error();
  auto notes = std::make_shared<std::vector<Note>>(std::move(parsed.value()));
  if (identity && os::identity_is_settled(*identity)) cache = {file, *identity, notes};
  return notes;
}

// With the mutex and the exclusive lock held.
Status write_locked(const std::filesystem::path& file, const std::vector<Note>& notes) {
  auto text = notes_file_text(notes);
  if (!text) return std::move(text).take_error();
  return os::replace_file_atomically(file, *text);
}

}  // namespace

Result<std::filesystem::path> notes_data_dir() {
  const char* configured = std::getenv(kDataDirVariable);
  if (configured != nullptr && *configured != '\0') return std::filesystem::path(configured);
  auto roaming = os::roaming_app_data_dir();
  if (!roaming) return err(kUnresolvedDataDir);
  return *roaming / "Quillo";
}

Result<std::filesystem::path> notes_file_path() {
  auto paths = resolve_paths();
  if (!paths) return std::move(paths).take_error();
  return paths->file;
}

Status ensure_notes_dir(const std::filesystem::path& file_path) {
  std::filesystem::path folder = file_path.parent_path();
  if (folder.empty()) return {};
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return err(error.message());
  return {};
}

Result<SharedNotes> load_notes_file() {
  std::lock_guard lock(notes_file_mutex);
  auto paths = resolve_paths();
  if (!paths) return std::move(paths).take_error();
  auto notes = load_locked(paths->file);
  if (!notes) return std::move(notes).take_error();
  return SharedNotes(std::move(notes.value()));
}

Status change_notes_file(const std::function<Status(std::vector<Note>&)>& change) {
  std::lock_guard lock(notes_file_mutex);
  auto paths = resolve_paths();
  if (!paths) return std::move(paths).take_error();
  if (Status made = ensure_notes_dir(paths->file); !made) return made;
  auto file_lock = os::lock_exclusive(paths->lock);
  if (!file_lock) return std::move(file_lock).take_error();
  auto loaded = load_locked(paths->file);
  if (!loaded) return std::move(loaded).take_error();
  // A list nobody else holds is changed in place; the cached one is copied.
  std::vector<Note> notes = loaded->use_count() == 1 ? std::move(**loaded) : **loaded;
  if (Status changed = change(notes); !changed) return changed;
  return write_locked(paths->file, notes);
}

Status save_notes_file(const std::vector<Note>& notes) {
  std::lock_guard lock(notes_file_mutex);
  auto paths = resolve_paths();
  if (!paths) return std::move(paths).take_error();
  if (Status made = ensure_notes_dir(paths->file); !made) return made;
  auto file_lock = os::lock_exclusive(paths->lock);
  if (!file_lock) return std::move(file_lock).take_error();
  return write_locked(paths->file, notes);
}

}  // namespace quillo::notes_file
