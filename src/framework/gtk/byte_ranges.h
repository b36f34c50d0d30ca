// The one byte range a request's "Range" header asks for, as the media loader sends it
// ("bytes=0-", "bytes=100-199", "bytes=-500"). Lists of ranges and other units are answered
// with the whole body, as a server may.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

namespace quillo::framework::gtk {

struct WholeBody {};
struct ByteRange {
  std::uint64_t first = 0, last = 0;  // inclusive
  friend bool operator==(const ByteRange&, const ByteRange&) = default;
};
struct UnsatisfiableRange {};  // a 416 answer

using RangeAnswer = std::variant<WholeBody, ByteRange, UnsatisfiableRange>;

RangeAnswer requested_range(std::optional<std::string_view> range_header, std::uint64_t body_size);

}  // namespace quillo::framework::gtk
