// Times and ids of the store. An id is the lower-case hexadecimal Unix time in milliseconds
// followed directly by the lower-case hexadecimal value of a per-process counter from 1.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "notes_file/note.h"

namespace quillo::notes_file {

// Milliseconds since 1970-01-01 UTC; 0 for a clock that reads earlier.
std::uint64_t unix_time_ms_at(std::chrono::system_clock::time_point time);
std::uint64_t unix_time_ms();

std::string format_note_id(std::uint64_t time_ms, std::uint64_t counter);

// Steps the process-wide counter, then reads the clock.
std::string new_note_id();

// The desktop program and the sidecar count separately from 1, so both can mint the same id in
// the same millisecond. Called under the notes file lock with the list just loaded, this moves
// the counter on until the id names no note or version of that list.
std::string new_unused_note_id(const std::vector<Note>& notes);

// The first id from next_id that names no note or version of the list.
std::string first_unused_id(const std::vector<Note>& notes, const std::function<std::string()>& next_id);

}  // namespace quillo::notes_file
