#include "notes_file/notes_file.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <random>
#include <system_error>

#include "notes_file/file_system.h"
#include "notes_file/note_json.h"
#include "notes_file/text.h"

namespace quillo::notes_file {
namespace {

// The process-wide notes file lock. Nothing in memory is left half changed when a holder fails
// (the file is replaced whole, the cache entry is replaced whole), so a plain mutex serves.
std::mutex notes_file_mutex;

// The last list read or written, with the text it came from. It is served again only when the
// file still holds exactly that text: proven by comparing the bytes, or without reading when
// the file's identity is unchanged and was settled when it was seen (os::identity_is_settled).
// Guarded by the mutex.
// The text read is kept only until its identity is seen settled: from then on an unchanged
// identity needs no comparison, and a changed one is compared with the list's written form
// (what this process and every other writer of the store write); a file in another form is then
// read again. Keeping it longer is a second copy of a store of tens of megabytes, and checking
// a fresh read for the written form costs as much as writing it. The text this process wrote is
// never kept: the list gives it again, in pieces. Never destroyed: the MCP host's threads may
// still be reading notes while the process exits.
// After this process's own write the list is served again without reading while the file it
// wrote is there untouched (os::WrittenFile), however soon after the write.
struct ParsedFile {
  std::filesystem::path path;
  std::optional<os::FileIdentity> settled_identity;
  os::FileBytes read_text;  // only while its identity is not settled
  std::shared_ptr<std::vector<Note>> notes;
  std::uint64_t generation = 0;
  std::unique_ptr<os::WrittenFile> written;  // only when the list is what this process wrote
};
ParsedFile& cache = *new ParsedFile();
// Each list the cache takes gets the next generation; guarded by the mutex.
std::uint64_t last_generation = 0;

// Set apart from the revisions of any other run of a program on the same file.
const std::string& process_token() {
  static const std::string token = [] {
    std::random_device source;
    char text[17];
    std::snprintf(text, sizeof text, "%08x%08x", source(), source());
    return std::string(text);
  }();
  return token;
}

std::string revision_text(std::uint64_t generation) { return process_token() + "-" + std::to_string(generation); }
constexpr const char* kMissingRevision = "missing";
constexpr const char* kBlankRevision = "blank";

struct Loaded {
  std::shared_ptr<std::vector<Note>> notes;
  std::string revision;
};

struct Paths {
  std::filesystem::path file;
  std::filesystem::path lock;
};

Result<Paths> resolve_paths() {
  auto folder = notes_data_dir();
  if (!folder) return std::move(folder).take_error();
  return Paths{*folder / "notes.json", *folder / "notes.json.lock"};
}

// The paths with the folder made and the lock between processes held; with the mutex held.
struct WriteSession {
  Paths paths;
  os::ExclusiveLock lock;
};

// The list's written text, made in pieces as it is written or compared.
os::ContentPieces written_pieces(const std::vector<Note>& notes) {
  return [&notes](const os::PieceTaker& take) { return notes_file_pieces(notes, take); };
}

// A write that did not happen, told as the options ask.
Error write_failed(const std::filesystem::path& file, std::string reason, bool busy, const WriteOptions& options) {
  WriteFailure failure{file.string(), std::move(reason), busy};
  std::string text = write_failure_text(failure);
  if (options.failure) *options.failure = std::move(failure);
  return err(std::move(text));
}

Result<WriteSession> begin_write(const WriteOptions& options) {
  auto paths = resolve_paths();
  if (!paths) return std::move(paths).take_error();
  if (Status made = ensure_notes_dir(paths->file); !made)
    return write_failed(paths->file, std::move(made).take_error().message, false, options);
  bool busy = false;
  auto lock = os::lock_exclusive(paths->lock, options.lock_wait, &busy);
  if (!lock) return write_failed(paths->file, std::move(lock).take_error().message, busy, options);
  os::remove_stale_temp_files(paths->file);
  return WriteSession{std::move(paths.value()), std::move(lock.value())};
}

Status replace_notes(const std::filesystem::path& file, const std::vector<Note>& notes, const WriteOptions& options,
                     std::unique_ptr<os::WrittenFile>* written = nullptr) {
  Status replaced = os::replace_file_atomically(file, written_pieces(notes), written);
  if (!replaced) return write_failed(file, std::move(replaced).take_error().message, false, options);
  return {};
}

std::optional<os::FileIdentity> if_settled(const Result<os::FileIdentity>& identity) {
  if (identity && os::identity_is_settled(*identity)) return *identity;
  return std::nullopt;
}

// With the mutex held.
Result<Loaded> load_locked(const std::filesystem::path& file) {
  auto opened = os::open_existing(file);
  if (!opened) return std::move(opened).take_error();
  if (!*opened) return Loaded{std::make_shared<std::vector<Note>>(), kMissingRevision};
  // The identity is taken before the content is read, so a change during the read shows later.
  auto identity = (*opened)->identity();
  if (cache.notes && cache.path == file) {
    if (identity && (cache.settled_identity == *identity || (cache.written && cache.written->unchanged_as(*identity))))
      return Loaded{cache.notes, revision_text(cache.generation)};
    auto same = cache.read_text.view().data() ? (*opened)->content_equals(cache.read_text.view())
                                              : (*opened)->content_equals(written_pieces(*cache.notes));
    if (!same) return std::move(same).take_error();
    if (*same) {
      cache.settled_identity = if_settled(identity);
      if (cache.settled_identity) cache.read_text = {};
      return Loaded{cache.notes, revision_text(cache.generation)};
    }
  }
  // The old list is freed before the new one is built, and the new text goes into the old
  // text's memory while that is kept.
  os::FileBytes spare = std::move(cache.read_text);
  cache = {};
  auto text = (*opened)->read_bytes(std::move(spare));
  if (!text) return std::move(text).take_error();
  if (is_blank(text->view())) return Loaded{std::make_shared<std::vector<Note>>(), kBlankRevision};
  auto parsed = parse_notes_json(text->view());
  if (!parsed) return std::move(parsed).take_error();
  auto notes = std::make_shared<std::vector<Note>>(std::move(parsed.value()));
  auto settled = if_settled(identity);
  if (settled) *text = {};
  cache = {file, settled, std::move(text.value()), notes, ++last_generation};
  return Loaded{notes, revision_text(cache.generation)};
}

}  // namespace

Result<std::filesystem::path> notes_data_dir() {
  if (auto configured = os::environment_path(kDataDirVariable)) return *configured;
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
  return os::create_private_folders(folder);
}

Result<SharedNotes> load_notes_file() {
  std::lock_guard lock(notes_file_mutex);
  auto paths = resolve_paths();
  if (!paths) return std::move(paths).take_error();
  auto loaded = load_locked(paths->file);
  if (!loaded) return std::move(loaded).take_error();
  return SharedNotes(std::move(loaded->notes));
}

Result<std::string> notes_file_revision() {
  std::lock_guard lock(notes_file_mutex);
  auto paths = resolve_paths();
  if (!paths) return std::move(paths).take_error();
  auto loaded = load_locked(paths->file);
  if (!loaded) return std::move(loaded).take_error();
  return std::move(loaded->revision);
}

std::string write_failure_text(const WriteFailure& failure) {
  return "Could not save " + failure.file + ": " + failure.reason + ". Nothing was changed.";
}

Status change_notes_file(const std::function<Status(std::vector<Note>&)>& change, FileRevisions* revisions,
                         WriteOptions options) {
  std::lock_guard lock(notes_file_mutex);
  auto session = begin_write(options);
  if (!session) return std::move(session).take_error();
  const std::filesystem::path& file = session->paths.file;
  auto loaded = load_locked(file);
  if (!loaded) return std::move(loaded).take_error();
  // The list is about to change: the cache lets go of it, and a list no reader still holds is
  // changed in place rather than copied.
  cache = {};
  std::shared_ptr<std::vector<Note>> shared = std::move(loaded->notes);
  std::vector<Note> notes = shared.use_count() == 1 ? std::move(*shared) : *shared;
  shared.reset();
  if (Status changed = change(notes); !changed) return changed;
  std::unique_ptr<os::WrittenFile> written;
  if (Status replaced = replace_notes(file, notes, options, &written); !replaced) return replaced;
  cache = {file, std::nullopt, {}, std::make_shared<std::vector<Note>>(std::move(notes)), ++last_generation,
           std::move(written)};
  if (revisions) *revisions = {std::move(loaded->revision), revision_text(cache.generation)};
  return {};
}

Status save_notes_file(const std::vector<Note>& notes, WriteOptions options) {
  std::lock_guard lock(notes_file_mutex);
  auto session = begin_write(options);
  if (!session) return std::move(session).take_error();
  return replace_notes(session->paths.file, notes, options);
}

}  // namespace quillo::notes_file
