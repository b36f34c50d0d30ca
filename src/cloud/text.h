// UTF-8 text helpers of the cloud commands: trimming, checking and lossy decoding.
#pragma once

#include <string>
#include <string_view>

namespace quillo::cloud {

// The text without the white space at both ends; Unicode white space counts, not only ASCII.
std::string trim_whitespace(std::string_view text);

bool is_valid_utf8(std::string_view bytes);

// The bytes as UTF-8, each malformed sequence replaced by U+FFFD (maximal subparts, as the
// Unicode standard recommends), so any body can be handed on as text.
std::string decode_utf8_lossy(std::string_view bytes);

}  // namespace quillo::cloud
