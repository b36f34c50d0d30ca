#include "notes_file/page_merge.h"

#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "notes_file/notes_file.h"

namespace quillo::notes_file {
namespace {

// The window's copy of a note both sides changed: its own text and versions, plus whatever
// versions the other writer added, and the other writer's folder and tags (the window never
// edits those).
Note merge_both_changed(const Note& page, const Note& store) {
  Note merged = page;
  std::unordered_set<std::string_view> known;
  for (const NoteVersion& version : page.versions) known.insert(version.id);
  for (const NoteVersion& version : store.versions)
    if (!known.contains(version.id)) merged.versions.push_back(version);
  merged.folder = store.folder;
  merged.tags = store.tags;
  return merged;
}

}  // namespace

std::vector<Note> merge_page_save(const std::vector<Note>& store, const PageSave& save) {
  // Lookups take the first copy of a repeated id, as every reader of the list does.
  std::unordered_map<std::string_view, const Note*> store_by_id;
  for (const Note& note : store) store_by_id.try_emplace(note.id, &note);
  std::unordered_map<std::string_view, std::uint64_t> base_by_id;
  for (const NoteBaseEntry& entry : save.base) base_by_id.try_emplace(entry.id, entry.updated_at);
  std::unordered_set<std::string_view> changed(save.changed.begin(), save.changed.end());
  std::unordered_set<std::string_view> in_page;
  for (const Note& note : save.notes) in_page.insert(note.id);

  std::vector<Note> merged;
  merged.reserve(store.size() + save.notes.size());
  std::unordered_set<std::string_view> written;
  for (const Note& note : store) {
    if (in_page.contains(note.id) || !written.insert(note.id).second) continue;
    auto base = base_by_id.find(note.id);
    bool deleted_by_page = base != base_by_id.end() && base->second == note.updated_at;
    if (!deleted_by_page) merged.push_back(note);
  }
  for (const Note& note : save.notes) {
    auto stored = store_by_id.find(note.id);
    if (stored == store_by_id.end()) {
      merged.push_back(note);
      continue;
    }
    const Note& theirs = *stored->second;
    if (!changed.contains(note.id)) {
      merged.push_back(theirs);
      continue;
    }
    auto base = base_by_id.find(note.id);
    bool store_changed_too = base == base_by_id.end() || base->second != theirs.updated_at;
    merged.push_back(store_changed_too ? merge_both_changed(note, theirs) : note);
  }
  return merged;
}

Result<std::vector<Note>> save_page_notes_merged(const PageSave& save) {
  std::vector<Note> written;
  Status saved = change_notes_file([&](std::vector<Note>& notes) -> Status {
    notes = merge_page_save(notes, save);
    written = notes;
    return {};
  });
  if (!saved) return std::move(saved).take_error();
  return written;
}

}  // namespace quillo::notes_file
