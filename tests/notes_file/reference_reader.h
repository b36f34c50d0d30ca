// The earlier notes.json reader, kept as the reference of the differential table.
#pragma once

#include <string_view>
#include <vector>

#include "core/result.h"
#include "notes_file/note.h"

namespace quillo::notes_file::testing {

Result<std::vector<Note>> reference_parse_notes_json(std::string_view text);

}  // namespace quillo::notes_file::testing
