// Inside the notes file's OS layer: what both forms of file_system.h share about the temporary
// files of a replacement (their names, the writer they name, the removal of stale ones), the
// following of symbolic links and the test hook before the rename.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace quillo::notes_file::os::detail {

// A new name for a temporary file of this process beside the target: ".{name}.{pid}-{n}.tmp".
std::string next_temp_name(const std::filesystem::path& target, std::uint64_t pid);

// The writer's process id when the name is one of next_temp_name's for this target.
std::optional<std::uint64_t> temp_file_writer(const std::filesystem::path& target, std::string_view name);

// Removes each temporary file of this target whose writer is not running.
void remove_temp_files_of_ended_writers(const std::filesystem::path& target,
                                        const std::function<bool(std::uint64_t)>& process_is_running);

// The path a file really lies at, following symbolic links (one that names a missing file
// included): a renamed file would take the link's place and leave the file it named behind.
Result<std::filesystem::path> follow_links(std::filesystem::path path);

// Runs the hook set with set_before_replace_hook, if any.
void run_before_replace_hook();

}  // namespace quillo::notes_file::os::detail
