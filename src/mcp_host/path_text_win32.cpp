/*
 * Copies the path's native wide characters into a UTF-16 string, since wchar_t and char16_t are
 * distinct types, and converts that to UTF-8.
 */
#include "mcp_host/path_text.h"

#include "platform/utf16.h"

namespace quillo::mcp_host {

std::string path_text(const std::filesystem::path& path) {
  const std::wstring& native = path.native();
  return platform::to_utf8(std::u16string(native.begin(), native.end()));
}

}  // namespace quillo::mcp_host
