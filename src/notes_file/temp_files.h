// Inside the notes file's OS layer: what both forms of file_system.h share about the temporary
// files of a replacement (their names, the writer they name, the removal of stale ones), the
// following of symbolic links, the refusal of files that are not regular files, the bounded
// wait for the lock and the test hook before the rename.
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

// The refusal of a path that names something other than a regular file (a FIFO, a device, a
// folder): reading one could block for ever or never end. `kind` says what it is ("a FIFO").
Error not_a_regular_file(const std::filesystem::path& path, std::string_view kind);

// How long a writer waits for the lock between processes before it gives up: the other
// program's write of even a large file takes a fraction of it, and the waiting thread may be the
// one that draws the windows.
inline constexpr int kLockWaitMs = 3000;
inline constexpr int kLockRetryMs = 10;

// The error of a wait for the lock given up after wait_ms (0: not waited for).
Error lock_held_elsewhere(const std::filesystem::path& lock_path, int wait_ms = kLockWaitMs);

// Calls try_lock until it takes the lock (true), fails (an error) or wait_ms have passed
// (lock_held_elsewhere, and *held_elsewhere set when given).
Status wait_for_lock(const std::filesystem::path& lock_path, int wait_ms, const std::function<Result<bool>()>& try_lock,
                     bool* held_elsewhere = nullptr);

// Runs the hook set with set_before_replace_hook, if any.
void run_before_replace_hook();

}  // namespace quillo::notes_file::os::detail
