// The records of the notes store: a note with its versions, and the requests and results of the
// store operations. Member order is the declared key order of notes.json and command results.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace quillo::notes_file {

struct NoteVersion {
  std::string id;
  std::string markdown;
  std::optional<std::string> html;
  std::optional<std::string> title;
  std::uint64_t created_at = 0;
  std::string label;
  std::string kind;

  friend bool operator==(const NoteVersion&, const NoteVersion&) = default;
};

struct Note {
  std::string id;
  std::optional<std::string> parent_id;
  std::string markdown;
  std::optional<std::string> html;
  std::optional<std::string> title;
  std::uint64_t created_at = 0;
  std::uint64_t updated_at = 0;
  std::optional<std::uint64_t> pinned_at;
  std::vector<NoteVersion> versions;
  std::optional<std::string> active_version_id;
  std::optional<std::string> folder;
  std::vector<std::string> tags;

  friend bool operator==(const Note&, const Note&) = default;
};

// One page of the note list.
struct NotesPage {
  std::vector<Note> notes;
  std::optional<std::string> next_cursor;  // decimal start of the next page
  std::uint32_t schema_version = 2;

  friend bool operator==(const NotesPage&, const NotesPage&) = default;
};

struct NoteSearchHit {
  Note note;
  std::uint32_t score = 0;
  std::string snippet;

  friend bool operator==(const NoteSearchHit&, const NoteSearchHit&) = default;
};

// A list as loaded: shared and never changed, so views into it stay valid while they hold it.
using SharedNotes = std::shared_ptr<const std::vector<Note>>;

// The answers of list, search and read as views into the loaded list that they keep alive, so
// that an answer is written from the notes themselves without a copy of any.
struct NoteView {
  SharedNotes list;
  const Note* note = nullptr;
};

struct NotesPageView {
  SharedNotes list;
  std::vector<const Note*> notes;
  std::optional<std::string> next_cursor;
  std::uint32_t schema_version = 2;
};

struct SearchHitView {
  const Note* note = nullptr;
  std::uint32_t score = 0;
  std::string snippet;
};

struct SearchHitsView {
  SharedNotes list;
  std::vector<SearchHitView> hits;
};

struct CreateNoteRequest {
  std::string title;
  std::string content;
  std::optional<std::string> folder;
  std::optional<std::vector<std::string>> tags;
  std::optional<std::string> parent_id;
};

// What an update does to the parent: nothing, make the note top level, or set a parent id.
struct KeepParent {
  friend bool operator==(KeepParent, KeepParent) = default;
};
struct MakeTopLevel {
  friend bool operator==(MakeTopLevel, MakeTopLevel) = default;
};
struct SetParent {
  std::string id;
  friend bool operator==(const SetParent&, const SetParent&) = default;
};
using ParentChange = std::variant<KeepParent, MakeTopLevel, SetParent>;

struct UpdateNoteInput {
  std::string id;
  std::optional<std::string> title;
  std::optional<std::string> content;
  std::optional<std::string> folder;
  std::optional<std::vector<std::string>> tags;
  // Has no JSON key: decoding a command argument always keeps the parent.
  ParentChange parent = KeepParent{};
};

}  // namespace quillo::notes_file
