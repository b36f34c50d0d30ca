/*
 * Lists, searches, finds, creates and updates the notes of notes.json. The reads take the shared
 * list from load_notes_file and answer with pointers into it, so a view carries that list along to
 * keep them valid, while the record-returning variants copy notes out of the view. The writes run
 * as a callback of change_notes_file: ids are drawn, the parent checked and the note edited on the
 * list it hands over, and an error from the callback leaves the file unwritten. Sort order and
 * lower-cased texts are kept for the last list read and rebuilt when a different one comes in.
 */
#include "notes_file/store.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "notes_file/ids.h"
#include "notes_file/notes_file.h"
#include "notes_file/text.h"

namespace quillo::notes_file {
namespace {

// How far a snippet reaches before and after the match, in bytes.
constexpr std::size_t kSnippetBefore = 70;
constexpr std::size_t kSnippetAfter = 110;
// Added once, however often the title matches. Title matches also count as occurrences: for "tea",
// the title "Tea" over the Markdown "tea or tea" scores 5 + 3 = 8.
constexpr std::uint32_t kTitleBonus = 5;

// Clamps instead of wrapping: 4294967296 becomes 4294967295, not 0, so a huge count cannot rank
// last.
std::uint32_t saturating_u32(std::uint64_t value) {
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(value, std::numeric_limits<std::uint32_t>::max()));
}

// Counts matches that do not overlap: "aa" occurs twice in "aaaa". The needle must not be empty,
// since the search would then find the same place forever.
std::uint64_t count_occurrences(std::string_view haystack, std::string_view needle) {
  std::uint64_t count = 0;
  for (std::size_t at = haystack.find(needle); at != std::string_view::npos;
       at = haystack.find(needle, at + needle.size()))
    ++count;
  return count;
}

// What a search looks through for one note: its title and its Markdown lower-cased, joined by a
// line feed. Lower-casing looks at no context across a line feed or a space, so each is lowered
// on its own.
struct SearchText {
  std::string haystack;
  // Length in bytes of the lowered title, which can differ from that of the title as stored. A
  // note without a title has 0 here, and its haystack begins with the line feed.
  std::size_t title_size = 0;

  std::string_view title() const { return std::string_view(haystack).substr(0, title_size); }
  // Skips the joining line feed, which search_text_of writes even for an empty title; on an empty
  // haystack this substr would throw. Both views point into haystack and must not outlive it.
  std::string_view markdown() const { return std::string_view(haystack).substr(title_size + 1); }
};

SearchText search_text_of(const Note& note) {
  std::string lowered_title = note.title ? lower_case_full(*note.title) : std::string();
  std::string lowered_markdown = lower_case_full(note.markdown);
  SearchText text;
  text.title_size = lowered_title.size();
  text.haystack.reserve(lowered_title.size() + 1 + lowered_markdown.size());
  text.haystack.append(lowered_title).append("\n").append(lowered_markdown);
  return text;
}

// The note's score for the query, or nothing when it does not match; query is not empty.
std::optional<std::uint32_t> score_of(const SearchText& text, std::string_view query) {
  const std::uint64_t count = count_occurrences(text.haystack, query);
  if (count == 0) return std::nullopt;
  std::uint64_t bonus = text.title().find(query) != std::string_view::npos ? kTitleBonus : 0;
  return saturating_u32(bonus + count);
}

// Cuts the piece of Markdown around the first match, on one line, with "..." on each side where
// text was left out.
std::string snippet_of(const Note& note, const SearchText& text, std::string_view query) {
  std::string flat = note.markdown;
  std::replace(flat.begin(), flat.end(), '\n', ' ');
  std::string lowered_markdown(text.markdown());
  std::replace(lowered_markdown.begin(), lowered_markdown.end(), '\n', ' ');
  std::size_t match = lowered_markdown.find(query);
  // A note can match by its title alone, or by a query with a line feed inside, which the
  // flattened text no longer holds. The snippet then shows the beginning of the Markdown.
  if (match == std::string::npos) match = 0;

  // The window's ends are offsets into the flattened Markdown itself, moved onto characters.
  std::size_t window_end = match + query.size() + kSnippetAfter;
  // For a match at byte 100 of 300 and a query of 5 bytes, the window runs from 100 - 70 = 30 to
  // 100 + 5 + 110 = 215, with dots on both sides. The comparison comes before the subtraction
  // because an unsigned offset below 70 would wrap.
  std::size_t start = next_char_boundary(flat, match > kSnippetBefore ? match - kSnippetBefore : 0);
  std::size_t end = previous_char_boundary(flat, std::min(window_end, flat.size()));
  // An empty or reversed window, as with empty Markdown, gives an empty piece; without the test,
  // end - start could wrap.
  std::string_view piece =
      start < end ? trim_unicode_whitespace(std::string_view(flat).substr(start, end - start)) : std::string_view();

  std::string snippet;
  if (match > kSnippetBefore) snippet += "...";
  snippet += piece;
  // Compares the end before it was cut to the text's size, so a window reaching exactly to the end
  // gets no dots.
  if (window_end < flat.size()) snippet += "...";
  return snippet;
}

// Gives the first copy of a repeated id, or null. The pointer leads into the vector and holds only
// until that is changed.
const Note* find_first(const std::vector<Note>& notes, std::string_view id) {
  for (const Note& note : notes)
    if (note.id == id) return &note;
  return nullptr;
}

Error note_not_found(std::string_view id) { return err("Note not found: " + std::string(id)); }

}  // namespace

// Pinned notes come first, but among themselves they go by updated_at, not by when they were
// pinned. Equal notes compare false both ways, as a sort requires.
bool compare_notes_for_list(const Note& a, const Note& b) {
  if (a.pinned_at.has_value() != b.pinned_at.has_value()) return a.pinned_at.has_value();
  return a.updated_at > b.updated_at;
}

namespace {

using ListOrder = std::shared_ptr<const std::vector<const Note*>>;
using SearchTexts = std::shared_ptr<const std::vector<SearchText>>;

// What is worked out from the last list listed or searched, beside a weak hold on that list: its
// list order and its notes' search texts, each made once however often the list is listed or
// searched, and never used for another list. Never destroyed: the MCP host's threads may still
// be listing while the process exits.
struct ListDerivedCache {
  std::mutex mutex;
  // Weak, so the cache does not keep an old list in memory. The pointers in order lead into this
  // list and may be followed only while someone else holds it.
  std::weak_ptr<const std::vector<Note>> list;
  ListOrder order;
  SearchTexts search_texts;
};
ListDerivedCache& list_derived_cache = *new ListDerivedCache();

// With the cache's mutex held: the cache made to stand for this list.
ListDerivedCache& derived_cache_for(const SharedNotes& list) {
  // Once the old list is gone, lock() gives null, which differs from the caller's live list. A new
  // list at the same address is therefore not mistaken for the old one, whose pointers would
  // dangle.
  if (list_derived_cache.list.lock() != list) {
    list_derived_cache.list = list;
    list_derived_cache.order.reset();
    list_derived_cache.search_texts.reset();
  }
  return list_derived_cache;
}

// Sorts pointers, as the shared list itself must not change. The work is done with the mutex held,
// so threads listing the same list sort it once; the caller must keep the list while using the
// order.
ListOrder list_order_of(const SharedNotes& list) {
  std::lock_guard lock(list_derived_cache.mutex);
  ListDerivedCache& cache = derived_cache_for(list);
  if (cache.order) return cache.order;
  auto order = std::make_shared<std::vector<const Note*>>();
  order->reserve(list->size());
  for (const Note& note : *list) order->push_back(&note);
  // The stable sort leaves notes with equal pin state and updated_at in file order.
  std::stable_sort(order->begin(), order->end(),
                   [](const Note* a, const Note* b) { return compare_notes_for_list(*a, *b); });
  cache.order = order;
  return order;
}

// The search texts in list order.
SearchTexts search_texts_of(const SharedNotes& list) {
  std::lock_guard lock(list_derived_cache.mutex);
  ListDerivedCache& cache = derived_cache_for(list);
  if (cache.search_texts) return cache.search_texts;
  auto texts = std::make_shared<std::vector<SearchText>>();
  texts->reserve(list->size());
  // Text i belongs to note i of the file's list, not of the pinned-first order; search_notes_view
  // uses one index for both.
  for (const Note& note : *list) texts->push_back(search_text_of(note));
  cache.search_texts = texts;
  return texts;
}

}  // namespace

// The cursor is an offset into the filtered order, so it fits only the same folder and tag, and a
// write between two pages can shift notes across the boundary.
Result<NotesPageView> list_notes_view(const std::optional<std::string>& folder, const std::optional<std::string>& tag,
                                      std::optional<std::uint64_t> limit, const std::optional<std::string>& cursor) {
  auto loaded = load_notes_file();
  if (!loaded) return std::move(loaded).take_error();
  NotesPageView page;
  page.list = std::move(loaded.value());
  ListOrder order = list_order_of(page.list);

  // Filtering the sorted list keeps the notes in the same order the sorted filtered list has.
  bool by_folder = folder && !is_blank(*folder);
  // A blank filter counts as absent; another is compared exactly as given, without trimming.
  bool by_tag = tag && !is_blank(*tag);
  std::vector<const Note*> filtered;
  if (by_folder || by_tag) {
    for (const Note* note : *order) {
      if (by_folder && note->folder != *folder) continue;
      if (by_tag && std::find(note->tags.begin(), note->tags.end(), *tag) == note->tags.end()) continue;
      filtered.push_back(note);
    }
  }
  // Refers to one of the two vectors without copying it, so order has to stay alive until the page
  // is filled.
  const std::vector<const Note*>& kept = by_folder || by_tag ? filtered : *order;

  std::uint64_t count = kept.size();
  // Any cursor that is not a plain decimal number starts at the beginning.
  std::uint64_t start = std::min(cursor ? parse_plain_unsigned(*cursor).value_or(0) : 0, count);
  // No limit or a limit of 0 asks for everything, still capped at kMaxPageSize. With 25 notes,
  // limit 10 and a cap no lower, cursor "10" gives notes 10 to 19 and the next cursor "20"; that
  // one gives the last 5 and no cursor.
  std::uint64_t size = limit && *limit != 0 ? *limit : count;
  size = std::min(size, kMaxPageSize);
  std::uint64_t end = std::min(start + size, count);

  page.notes.assign(kept.begin() + static_cast<std::ptrdiff_t>(start), kept.begin() + static_cast<std::ptrdiff_t>(end));
  if (start + size < count) page.next_cursor = std::to_string(start + size);
  return page;
}

Result<NotesPage> list_notes_page(const std::optional<std::string>& folder, const std::optional<std::string>& tag,
                                  std::optional<std::uint64_t> limit, const std::optional<std::string>& cursor) {
  auto view = list_notes_view(folder, tag, limit, cursor);
  if (!view) return std::move(view).take_error();
  NotesPage page;
  page.notes.reserve(view->notes.size());
  for (const Note* note : view->notes) page.notes.push_back(*note);
  page.next_cursor = std::move(view->next_cursor);
  return page;
}

// Scores a single note without the cache. The query must already be lower-cased, since it is
// compared with lowered text.
std::optional<NoteSearchHit> next_search_hit(const Note& note, std::string_view lowered_query) {
  if (lowered_query.empty()) return std::nullopt;  // an empty query would match everywhere without end
  const SearchText text = search_text_of(note);
  auto score = score_of(text, lowered_query);
  if (!score) return std::nullopt;
  return NoteSearchHit{note, *score, snippet_of(note, text, lowered_query)};
}

Result<SearchHitsView> search_notes_view(std::string_view query, std::optional<std::uint64_t> limit) {
  SearchHitsView found;
  std::string lowered = lower_case_full(trim_unicode_whitespace(query));
  // A blank query answers with no hits before the file is read, so a damaged notes.json is not
  // reported here.
  if (lowered.empty()) return found;
  auto loaded = load_notes_file();
  if (!loaded) return std::move(loaded).take_error();
  found.list = std::move(loaded.value());
  SearchTexts texts = search_texts_of(found.list);

  // Greater score first, then the later updatedAt, then file order. Only the hits answered are
  // kept, in rank order, as the notes are scored.
  struct Scored {
    std::size_t index;
    std::uint32_t score;
  };
  const std::vector<Note>& notes = *found.list;
  // The index settles the last tie, so no two hits rank equal and the same list gives the same
  // answer each time.
  auto ranks_before = [&](const Scored& a, const Scored& b) {
    if (a.score != b.score) return a.score > b.score;
    if (notes[a.index].updated_at != notes[b.index].updated_at)
      return notes[a.index].updated_at > notes[b.index].updated_at;
    return a.index < b.index;
  };
  // Unlike in listing, a limit of 0 means no hits; only an absent one takes the default.
  const std::size_t keep = limit ? std::min(*limit, kMaxSearchLimit) : kDefaultSearchLimit;
  std::vector<Scored> best;
  best.reserve(keep + 1);
  // The keep > 0 test also protects best.back() below, which must not be called on an empty
  // vector.
  for (std::size_t i = 0; i < notes.size() && keep > 0; ++i) {
    auto score = score_of((*texts)[i], lowered);
    if (!score) continue;
    const Scored hit{i, *score};
    if (best.size() == keep && !ranks_before(hit, best.back())) continue;
    // With keep 2 and scores 9 and 4 held, a hit of 6 makes 9, 6, 4 and the 4 is dropped. The
    // vector thus never exceeds the keep + 1 places reserved.
    best.insert(std::upper_bound(best.begin(), best.end(), hit, ranks_before), hit);
    if (best.size() > keep) best.pop_back();
  }

  found.hits.reserve(best.size());
  // Snippets only for the hits given.
  for (const Scored& hit : best) {
    const Note& note = notes[hit.index];
    found.hits.push_back({&note, hit.score, snippet_of(note, (*texts)[hit.index], lowered)});
  }
  return found;
}

Result<std::vector<NoteSearchHit>> search_notes_ranked(std::string_view query, std::optional<std::uint64_t> limit) {
  auto found = search_notes_view(query, limit);
  if (!found) return std::move(found).take_error();
  std::vector<NoteSearchHit> hits;
  hits.reserve(found->hits.size());
  for (SearchHitView& hit : found->hits) hits.push_back({*hit.note, hit.score, std::move(hit.snippet)});
  return hits;
}

// Gives the trimmed parent id, or an empty optional when the parent is absent or blank, meaning
// top level. Without a note_id the note is new, so no chain can lead back to it and the walk is
// skipped.
Result<std::optional<std::string>> validate_parent_id(const std::vector<Note>& notes,
                                                      const std::optional<std::string>& note_id,
                                                      const std::optional<std::string>& parent) {
  if (!parent || is_blank(*parent)) return std::optional<std::string>();
  std::string parent_id(trim_unicode_whitespace(*parent));
  if (note_id && *note_id == parent_id) return err("A note cannot be its own parent.");
  if (!find_first(notes, parent_id)) return err("Parent note not found: " + parent_id);
  if (!note_id) return std::optional<std::string>(parent_id);

  std::unordered_map<std::string_view, const Note*> first_by_id;
  // emplace keeps the first copy of a repeated id, in line with find_first.
  for (const Note& note : notes) first_by_id.emplace(note.id, &note);
  std::unordered_set<std::string_view> visited;
  std::string_view current = parent_id;
  // Climbs from the new parent towards the top. If B lies under A, moving A under B visits B, then
  // A, and is refused. The visited set ends a loop that does not pass through the note, and an
  // ancestor missing from the list simply ends the climb.
  while (true) {
    if (current == *note_id) return err("Moving this note would create a parent/subnote cycle.");
    if (!visited.insert(current).second) return err("The existing parent hierarchy contains a cycle.");
    auto found = first_by_id.find(current);
    if (found == first_by_id.end() || !found->second->parent_id) break;
    current = *found->second->parent_id;
  }
  return std::optional<std::string>(parent_id);
}

Result<Note> create_note_record(const CreateNoteRequest& request) {
  std::optional<Note> created;
  Status status = change_notes_file([&](std::vector<Note>& notes) -> Status {
    std::uint64_t now = unix_time_ms();
    std::string note_id = new_unused_note_id(notes);
    std::string version_id = new_unused_note_id(notes);
    std::optional<std::string> title = normalize_optional_text(request.title);
    auto parent = validate_parent_id(notes, std::nullopt, request.parent_id);
    if (!parent) return std::move(parent).take_error();

    Note note;
    note.id = std::move(note_id);
    note.parent_id = std::move(parent.value());
    note.markdown = request.content;
    note.title = title;
    note.created_at = now;
    note.updated_at = now;
    note.versions.push_back(NoteVersion{version_id, request.content, std::nullopt, title, now, "Created", "created"});
    note.active_version_id = version_id;
    if (request.folder) note.folder = normalize_optional_text(*request.folder);
    if (request.tags) note.tags = *request.tags;
    // The new note goes to the front of the file. It is copied into the list first, and only then
    // moved out as the result.
    notes.insert(notes.begin(), note);
    created = std::move(note);
    return {};
  });
  if (!status) return std::move(status).take_error();
  // created is set on the callback's last step, so a successful status guarantees it holds a note.
  return std::move(*created);
}

Result<Note> update_note_record(const UpdateNoteInput& input) {
  std::optional<Note> updated;
  Status status = change_notes_file([&](std::vector<Note>& notes) -> Status {
    std::uint64_t now = unix_time_ms();
    // The parent is checked before the note is looked up.
    std::optional<std::optional<std::string>> new_parent;
    // The outer optional says whether to touch the parent, the inner one which it becomes.
    // KeepParent leaves the outer empty; an alternative other than SetParent validates to an empty
    // inner one, which clears the parent.
    if (!std::holds_alternative<KeepParent>(input.parent)) {
      std::optional<std::string> requested;
      if (const auto* set = std::get_if<SetParent>(&input.parent)) requested = set->id;
      auto parent = validate_parent_id(notes, input.id, requested);
      if (!parent) return std::move(parent).take_error();
      new_parent = std::move(parent.value());
    }
    auto found = std::find_if(notes.begin(), notes.end(), [&](const Note& note) { return note.id == input.id; });
    if (found == notes.end()) return note_not_found(input.id);
    Note& note = *found;
    if (new_parent) note.parent_id = *new_parent;
    if (input.title) note.title = normalize_optional_text(*input.title);
    if (input.folder) note.folder = normalize_optional_text(*input.folder);
    if (input.tags) note.tags = *input.tags;
    // Only given content adds a version, even if it equals the present text. The title was set
    // above, so the version records the new one.
    if (input.content) {
      std::string version_id = new_unused_note_id(notes);
      note.markdown = *input.content;
      note.html.reset();
      // Goes to the front because versions run newest first, the order merged_versions relies on.
      note.versions.insert(note.versions.begin(),
                           NoteVersion{version_id, *input.content, std::nullopt, note.title, now, "MCP update", "typed"});
      note.active_version_id = std::move(version_id);
    }
    // Stamped even when only the folder or tags changed: merge_in_place compares updated_at with
    // the window's base to notice that another writer touched the note.
    note.updated_at = now;
    updated = note;
    return {};
  });
  if (!status) return std::move(status).take_error();
  return std::move(*updated);
}

Result<NoteView> find_note_view(std::string_view id) {
  auto loaded = load_notes_file();
  if (!loaded) return std::move(loaded).take_error();
  const Note* note = find_first(**loaded, id);
  if (!note) return note_not_found(id);
  // Moving the shared pointer leaves the list where it is, so note stays valid for as long as the
  // view holds it.
  return NoteView{std::move(loaded.value()), note};
}

Result<Note> find_note_by_id(std::string_view id) {
  auto found = find_note_view(id);
  if (!found) return std::move(found).take_error();
  return *found->note;
}

namespace {

// By now the write has finished, so a listener that reloads finds the new content. A failure
// notifies nobody, and an empty emitter is allowed.
Result<Note> notify_on_success(Result<Note> result, const StoreChangedEmitter& store_changed) {
  if (result && store_changed) store_changed();
  return result;
}

}  // namespace

Result<Note> create_note_and_notify(const CreateNoteRequest& request, const StoreChangedEmitter& store_changed) {
  return notify_on_success(create_note_record(request), store_changed);
}

Result<Note> update_note_and_notify(const UpdateNoteInput& input, const StoreChangedEmitter& store_changed) {
  return notify_on_success(update_note_record(input), store_changed);
}

}  // namespace quillo::notes_file
