// The notes window's whole-list save, merged with what other writers (the MCP host, the
// sidecar, the notes commands) stored since the window last took the list from the store.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/result.h"
#include "notes_file/note.h"

namespace quillo::notes_file {

// A note of the list the window last took from the store, as it was then.
struct NoteBaseEntry {
  std::string id;
  std::uint64_t updated_at = 0;

  friend bool operator==(const NoteBaseEntry&, const NoteBaseEntry&) = default;
};

// The window's list, its base and the ids it created or changed since that base.
struct PageSave {
  std::vector<Note> notes;
  std::vector<NoteBaseEntry> base;
  std::vector<std::string> changed;
};

// The list to write, given the store's list as it is now:
// - notes only the store has (neither in the window's list nor in its base) come first, kept;
// - a note the window deleted (in the base, not in the list) goes only while the store still
//   holds the base copy; a copy another writer changed since is kept;
// - a note the window changed is the window's copy; when the store changed it too, the store's
//   versions the window's copy lacks are added and the store's folder and tags taken;
// - a note the window left alone is the store's copy, or the window's when the store lacks it.
// The window's notes keep its order.
std::vector<Note> merge_page_save(const std::vector<Note>& store, const PageSave& save);

// Under the notes file lock: loads notes.json, writes the merge and gives the written list. An
// unreadable notes.json fails the save and stays as it is.
Result<std::vector<Note>> save_page_notes_merged(const PageSave& save);

}  // namespace quillo::notes_file
