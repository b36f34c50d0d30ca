// A path as the UTF-8 text the notes window shows: what is not valid in the system's own form of
// names (bytes on Linux, UTF-16 on Windows) becomes U+FFFD.
#pragma once

#include <filesystem>
#include <string>

namespace quillo::mcp_host {

std::string path_text(const std::filesystem::path& path);

}  // namespace quillo::mcp_host
