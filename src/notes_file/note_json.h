// Reading and writing the store's records as JSON.
//
// The reader is strict: keys match case-sensitively, a key may occur once per object, unknown
// keys are skipped, null reads as absent only for optional keys, and times must be unsigned
// 64-bit integer literals. Errors name the problem and, for text, its line and column.
//
// Two written forms carry the same keys with the same omissions: the record form keeps the
// declared key order (notes.json, command results), the value form sorts keys (MCP answers).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "notes_file/note.h"

namespace quillo::notes_file {

// notes.json text (not blank) to the list of notes.
Result<std::vector<Note>> parse_notes_json(std::string_view text);

// A reader's error text that names the place of its fault in the text (as parse_notes_json's
// do), taken apart: what is wrong, and its 1-based line and column (in characters).
struct PlacedError {
  std::string reason;
  std::size_t line = 0;
  std::size_t column = 0;
};
std::optional<PlacedError> placed_error(std::string_view message);

// The exact written form of notes.json: pretty, declared key order, no final line feed.
Result<std::string> notes_file_text(const std::vector<Note>& notes);
// The same text handed to `take` in pieces of about 64 KB, in order, until take returns false:
// a large list's text is never held whole. A text that is not valid UTF-8 ends the pieces with
// the error (the pieces already handed are then to be dropped).
Status notes_file_pieces(const std::vector<Note>& notes, const std::function<bool(std::string_view)>& take);

// Command arguments, already parsed by the bridge, read by the same rules as the file. The
// update request names itself "struct UpdateNoteInput" and never carries a parent change.
Result<Note> note_from_json(const OrderedJson& value);
Result<UpdateNoteInput> update_note_input_from_json(const OrderedJson& value);

// Record form, through OrderedJson's conversion (OrderedJson(note)); a list of hits converts
// as an array.
void to_json(OrderedJson& out, const Note& note);
void to_json(OrderedJson& out, const NotesPage& page);
void to_json(OrderedJson& out, const NoteSearchHit& hit);
// The same forms written from views into the loaded list; the hits convert as an array.
void to_json(OrderedJson& out, const NoteView& note);
void to_json(OrderedJson& out, const NotesPageView& page);
void to_json(OrderedJson& out, const SearchHitsView& hits);

// Value form.
SortedJson note_to_value(const Note& note);
SortedJson notes_page_to_value(const NotesPage& page);
SortedJson search_hits_to_value(const std::vector<NoteSearchHit>& hits);

// The value form's pretty text (the text of an MCP tool's answer: two spaces per level, keys
// sorted, as the pretty printing of note_to_value and its kin gives it), written straight from
// the records and appended to out. Nested, it comes escaped as the content of a JSON string,
// ready to stand between the quotation marks of the answer's "text" member. False when a text
// is not valid UTF-8 (the store reads and writes none such), and out is then to be dropped.
enum class TextNesting { kPlain, kInJsonString };
bool append_value_text(std::string& out, const Note& note, TextNesting nesting);
bool append_value_text(std::string& out, const NotesPageView& page, TextNesting nesting);
bool append_value_text(std::string& out, const SearchHitsView& hits, TextNesting nesting);

}  // namespace quillo::notes_file
