/*
 * Decodes the path's native bytes as UTF-8, with no conversion in between.
 */
#include "mcp_host/path_text.h"

#include "text/unicode.h"

namespace quillo::mcp_host {

std::string path_text(const std::filesystem::path& path) { return text::decode_utf8_lossy(path.native()); }

}  // namespace quillo::mcp_host
