// The notes window's save: the notes it created, changed or deleted, merged into what the store
// holds now, so that what other writers (the MCP host, the sidecar, the notes commands) stored
// meanwhile is kept rather than reverted.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/result.h"
#include "notes_file/note.h"
#include "notes_file/notes_file.h"

namespace quillo::notes_file {

// A note as the window last took it from the store.
struct NoteBaseEntry {
  std::string id;
  std::uint64_t updated_at = 0;

  friend bool operator==(const NoteBaseEntry&, const NoteBaseEntry&) = default;
};

// What the window changed: the notes it created or changed, in its order; the ids it deleted;
// and the base of each of those notes it had taken from the store (a new note has none).
struct PageSave {
  std::vector<Note> notes;
  std::vector<NoteBaseEntry> base;
  std::vector<std::string> deleted;
};

// The list to write, given the store's list as it is now. The store's notes keep their order;
// nothing goes for being absent from what the window sent:
// - a note the window deleted goes only while the store still holds its base copy (a copy
//   another writer changed since is kept; without a base nothing is deleted);
// - a note the window changed takes the store copy's place: the window's copy, or, when the
//   store changed the note since its base too, the window's copy with the versions of the store
//   it lacks (newest first, as every versions list runs) and the store's folder and tags;
// - a note the store lacks comes first, in the window's order.
std::vector<Note> merge_page_save(const std::vector<Note>& store, const PageSave& save);

struct PageSaveWritten {
  // The notes of the save written otherwise than sent: the store had changed them too.
  std::vector<Note> merged;
  // The store's revision the merge was made on, and the one it wrote (notes_file_revision).
  std::string revision_before;
  std::string revision;
};

// Under the notes file lock: loads notes.json, writes the merge. An unreadable notes.json fails
// the save and stays as it is.
Result<PageSaveWritten> save_page_notes_merged(const PageSave& save, WriteOptions options = {});

}  // namespace quillo::notes_file
