// notes.json in the notes data folder: where it lies, and the notes file lock under which every
// load, load-change-write and whole-list write runs.
//
// The lock has two layers: one mutex per process, held by every store operation, and for the
// operations that write, an exclusive flock on notes.json.lock beside the file, so the desktop
// program and the sidecar never interleave their cycles. Every write replaces notes.json
// atomically, so a load never sees a half-written file and needs no lock between processes.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "core/result.h"
#include "notes_file/file_system.h"
#include "notes_file/note.h"

namespace quillo::notes_file {

inline constexpr const char* kUnresolvedDataDir = "Unable to resolve user data directory";
inline constexpr const char* kDataDirVariable = "QUILLO_NOTES_DATA_DIR";

// QUILLO_NOTES_DATA_DIR when set and not empty, taken as it stands; else the roaming
// application-data folder joined with "Quillo". Read anew on every call; creates nothing.
Result<std::filesystem::path> notes_data_dir();
Result<std::filesystem::path> notes_file_path();

// Creates the folder that is to hold this file, with its missing ancestors, each readable by
// the user alone (0700); an existing folder keeps its mode.
Status ensure_notes_dir(const std::filesystem::path& file_path);

// The notes in file order; an empty list when notes.json is missing or blank. A damaged file
// fails whole with the reader's text. The list is shared and never changes: while the file
// holds the same text, every load gives the same list.
Result<SharedNotes> load_notes_file();

// Which content of notes.json a load saw: the same text while the file holds the same content,
// another for each different content this process read or wrote ("missing" for no file); a file
// not in the written form that is touched after it settled may get another for the same content.
// Texts of different processes never meet: a page compares the revisions of one program.
Result<std::string> notes_file_revision();

struct FileRevisions {
  std::string before;  // of the list change was given
  std::string after;   // of the list written
};

// Why a write left notes.json as it was: the file, the system's reason, and whether it was
// another program holding the lock.
struct WriteFailure {
  std::string file;
  std::string reason;
  bool busy = false;
};

// The sentence of a failed write: "Could not save {file}: {reason}. Nothing was changed."
std::string write_failure_text(const WriteFailure& failure);

// How a write goes: whether it waits for a lock another program holds (a caller that keeps its
// changes and tries again gives up at once), and where it tells why it failed to write.
struct WriteOptions {
  os::LockWait lock_wait = os::LockWait::Bounded;
  WriteFailure* failure = nullptr;  // set when the write itself failed (not the load)
};

// Loads the list, lets change edit it and writes it back; when change fails, nothing is written.
// A failed write fails with write_failure_text.
Status change_notes_file(const std::function<Status(std::vector<Note>&)>& change, FileRevisions* revisions = nullptr,
                         WriteOptions options = {});

// Replaces notes.json with exactly this list.
Status save_notes_file(const std::vector<Note>& notes, WriteOptions options = {});

}  // namespace quillo::notes_file
