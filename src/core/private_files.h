// Files for the user alone: folders 0700 and files 0600, for what the program keeps of the
// user's (the webview's storage and caches, the protected keys). POSIX only.
#pragma once

#include <sys/types.h>

#include <filesystem>

#include "core/result.h"

namespace quillo::core {

// Creates each missing folder of the path with 0700; folders that exist keep their mode. Fails
// with the system's text when a level cannot be made or is not a folder.
Status create_private_folders(const std::filesystem::path& folder);

// Takes the permissions of group and others from the folder (a link to a folder counts as the
// folder) and from every folder and regular file below it. Links below are neither followed nor
// changed, and entries of another owner are left as they are. The walk goes on past a failure;
// the first one is returned.
Status make_tree_private(const std::filesystem::path& root);

// From now on the process (and every process it starts) makes new files and folders for its
// user alone (umask 077). The mask it had before is kept for `user_file_mask`.
void restrict_new_files();

// The mask the user started the program with, for files made for the user to use elsewhere (a
// download) and for programs started on the user's behalf.
mode_t user_file_mask();

}  // namespace quillo::core
