#include "notes_file/page_merge.h"

#include <iterator>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "notes_file/notes_file.h"

namespace quillo::notes_file {
namespace {

// Two versions lists, each newest first, as one: each keeps its own order, and a version of the
// other writer goes before the first of the window's that is older than it.
std::vector<NoteVersion> merged_versions(const std::vector<NoteVersion>& page, const std::vector<NoteVersion>& store) {
  std::unordered_set<std::string_view> known;
  for (const NoteVersion& version : page) known.insert(version.id);
  std::vector<const NoteVersion*> theirs;
  for (const NoteVersion& version : store)
    if (!known.contains(version.id)) theirs.push_back(&version);
  std::vector<NoteVersion> merged;
  merged.reserve(page.size() + theirs.size());
  auto next = theirs.begin();
  for (const NoteVersion& version : page) {
    for (; next != theirs.end() && (*next)->created_at > version.created_at; ++next) merged.push_back(**next);
    merged.push_back(version);
  }
  for (; next != theirs.end(); ++next) merged.push_back(**next);
  return merged;
}

// The window's copy of a note both sides changed: its own text, the other writer's versions
// beside its own, and the other writer's folder and tags (the window never edits those).
Note merge_both_changed(const Note& page, const Note& store) {
  Note merged = page;
  merged.versions = merged_versions(page.versions, store.versions);
  merged.folder = store.folder;
  merged.tags = store.tags;
  return merged;
}

// Merges the save into the store's list in place (a store of tens of megabytes is not copied)
// and gives the places of the notes written otherwise than sent.
std::vector<std::size_t> merge_in_place(std::vector<Note>& notes, const PageSave& save) {
  std::unordered_map<std::string_view, std::uint64_t> base_by_id;
  for (const NoteBaseEntry& entry : save.base) base_by_id.try_emplace(entry.id, entry.updated_at);
  // Lookups take the first copy of a repeated id, as every reader of the list does.
  std::unordered_map<std::string_view, const Note*> sent_by_id;
  for (const Note& note : save.notes) sent_by_id.try_emplace(note.id, &note);
  std::unordered_set<std::string_view> deleted(save.deleted.begin(), save.deleted.end());

  std::unordered_set<std::string> placed;
  std::vector<bool> merged_flags;
  std::size_t kept = 0;
  for (std::size_t index = 0; index < notes.size(); ++index) {
    Note& note = notes[index];
    bool first_copy = placed.insert(note.id).second;
    auto base = base_by_id.find(note.id);
    bool store_holds_base = base != base_by_id.end() && base->second == note.updated_at;
    auto sent = first_copy ? sent_by_id.find(note.id) : sent_by_id.end();
    bool merged = false;
    if (sent != sent_by_id.end()) {
      if (store_holds_base) {
        note = *sent->second;
      } else {
        note = merge_both_changed(*sent->second, note);
        merged = true;
      }
    } else if (first_copy && deleted.contains(note.id) && store_holds_base) {
      continue;
    }
    if (kept != index) notes[kept] = std::move(note);
    merged_flags.push_back(merged);
    ++kept;
  }
  notes.resize(kept);
  std::vector<Note> fresh;
  for (const Note& note : save.notes)
    if (placed.insert(note.id).second) fresh.push_back(note);
  notes.insert(notes.begin(), std::make_move_iterator(fresh.begin()), std::make_move_iterator(fresh.end()));
  std::vector<std::size_t> places;
  for (std::size_t index = 0; index < merged_flags.size(); ++index)
    if (merged_flags[index]) places.push_back(fresh.size() + index);
  return places;
}

}  // namespace

std::vector<Note> merge_page_save(const std::vector<Note>& store, const PageSave& save) {
  std::vector<Note> notes = store;
  merge_in_place(notes, save);
  return notes;
}

Result<PageSaveWritten> save_page_notes_merged(const PageSave& save, WriteOptions options) {
  PageSaveWritten written;
  FileRevisions revisions;
  Status saved = change_notes_file(
      [&](std::vector<Note>& notes) -> Status {
        for (std::size_t place : merge_in_place(notes, save)) written.merged.push_back(notes[place]);
        return {};
      },
      &revisions, options);
  if (!saved) return std::move(saved).take_error();
  written.revision_before = std::move(revisions.before);
  written.revision = std::move(revisions.after);
  return written;
}

}  // namespace quillo::notes_file
