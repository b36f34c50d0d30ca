// The store operations on notes.json: a paged and filtered list, a scored search with snippets,
// create, update, read, and the checks that keep parent links free of cycles. Each runs under
// the notes file lock and gives records or one error sentence, never a partial result. The
// desktop program's commands and the MCP tools of both programs call these.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "notes_file/note.h"

namespace quillo::notes_file {

inline constexpr std::uint64_t kMaxPageSize = 100;
inline constexpr std::uint64_t kDefaultSearchLimit = 10;
inline constexpr std::uint64_t kMaxSearchLimit = 50;

// Pinned notes first, each group by updatedAt descending; used with a stable sort.
bool compare_notes_for_list(const Note& a, const Note& b);

// A limit of 0 counts as no limit here: a page of 0 notes would hand back the cursor it was
// given, and a caller following cursors would never finish.
Result<NotesPage> list_notes_page(const std::optional<std::string>& folder, const std::optional<std::string>& tag,
                                  std::optional<std::uint64_t> limit, const std::optional<std::string>& cursor);

Result<std::vector<NoteSearchHit>> search_notes_ranked(std::string_view query, std::optional<std::uint64_t> limit);

// The same answers as views into the loaded list, for callers that write them out at once.
Result<NotesPageView> list_notes_view(const std::optional<std::string>& folder, const std::optional<std::string>& tag,
                                      std::optional<std::uint64_t> limit, const std::optional<std::string>& cursor);
Result<SearchHitsView> search_notes_view(std::string_view query, std::optional<std::uint64_t> limit);
Result<NoteView> find_note_view(std::string_view id);

// The per-note step of the search; lowered_query is trimmed, lower-cased and not empty.
std::optional<NoteSearchHit> next_search_hit(const Note& note, std::string_view lowered_query);

Result<Note> create_note_record(const CreateNoteRequest& request);
Result<Note> update_note_record(const UpdateNoteInput& input);
Result<Note> find_note_by_id(std::string_view id);

// The parent to store for a note (no note id for a create), or why it cannot be.
Result<std::optional<std::string>> validate_parent_id(const std::vector<Note>& notes,
                                                      const std::optional<std::string>& note_id,
                                                      const std::optional<std::string>& parent);

// Stands for the "notes:store-changed" event: the desktop program emits it to every window, the
// sidecar has none. A failure to emit is the emitter's to ignore.
using StoreChangedEmitter = std::function<void()>;
inline constexpr const char* kStoreChangedEvent = "notes:store-changed";

// Create and update as the notes commands and the MCP write tools run them: the event follows a
// successful write and comes before the caller answers; a failed operation raises none.
Result<Note> create_note_and_notify(const CreateNoteRequest& request, const StoreChangedEmitter& store_changed);
Result<Note> update_note_and_notify(const UpdateNoteInput& input, const StoreChangedEmitter& store_changed);

}  // namespace quillo::notes_file
