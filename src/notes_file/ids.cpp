/*
 * Builds note ids from the clock and an atomic counter, and tests them against a loaded list. Each
 * retry mints a whole new id, so the counter moves on even for rejected ones. The list is only
 * read, so the caller must store the id before another search.
 */
#include "notes_file/ids.h"

#include <atomic>
#include <cstdio>

namespace quillo::notes_file {
namespace {

std::atomic<std::uint64_t> id_counter{0};

void append_hex(std::string& out, std::uint64_t value) {
  // Sixteen hex digits for the largest 64-bit value, plus the terminator.
  char digits[17];
  int length = std::snprintf(digits, sizeof digits, "%llx", static_cast<unsigned long long>(value));
  out.append(digits, static_cast<std::size_t>(length));
}

bool id_in_use(const std::vector<Note>& notes, const std::string& id) {
  for (const Note& note : notes) {
    if (note.id == id) return true;
    for (const NoteVersion& version : note.versions)
      if (version.id == id) return true;
  }
  return false;
}

}  // namespace

std::uint64_t unix_time_ms_at(std::chrono::system_clock::time_point time) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
  // Without the clamp, a negative count would wrap to a huge unsigned time.
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

std::uint64_t unix_time_ms() { return unix_time_ms_at(std::chrono::system_clock::now()); }

std::string format_note_id(std::uint64_t time_ms, std::uint64_t counter) {
  std::string id;
  id.reserve(24);
  append_hex(id, time_ms);
  // No padding or separator: 255 and 16 give "ff10", as do 15 and 3856.
  append_hex(id, counter);
  return id;
}

std::string new_note_id() {
  // fetch_add returns the old value, hence the + 1; concurrent callers get different counters.
  std::uint64_t counter = id_counter.fetch_add(1) + 1;
  return format_note_id(unix_time_ms(), counter);
}

// Loops until next_id gives a free id, so a generator that keeps repeating a used one never
// returns.
std::string first_unused_id(const std::vector<Note>& notes, const std::function<std::string()>& next_id) {
  std::string id = next_id();
  while (id_in_use(notes, id)) id = next_id();
  return id;
}

std::string new_unused_note_id(const std::vector<Note>& notes) { return first_unused_id(notes, new_note_id); }

}  // namespace quillo::notes_file
