/*
 * Cuts a Range header at its dash into two numbers and checks them against the body's size. What
 * cannot be read as a single byte range falls back to the whole body, while a readable range that
 * covers no byte of the body is unsatisfiable.
 */
#include "framework/gtk/byte_ranges.h"

#include <charconv>

namespace quillo::framework::gtk {
namespace {

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

std::optional<std::uint64_t> number(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Overflow sets the error; "12x" parses as 12 and fails only because end stops before the x.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

RangeAnswer requested_range(std::optional<std::string_view> range_header, std::uint64_t body_size) {
  if (!range_header) return WholeBody{};
  std::string_view spec = trimmed(*range_header);
  if (!spec.starts_with("bytes=")) return WholeBody{};
  spec = trimmed(spec.substr(6));
  std::size_t dash = spec.find('-');
  if (dash == std::string_view::npos || spec.find(',') != std::string_view::npos) return WholeBody{};
  std::string_view first_text = trimmed(spec.substr(0, dash)), last_text = trimmed(spec.substr(dash + 1));
  if (first_text.empty()) {  // the last n bytes
    auto suffix = number(last_text);
    if (!suffix) return WholeBody{};
    if (*suffix == 0 || body_size == 0) return UnsatisfiableRange{};
    // A suffix longer than the body is cut to it: 500 of 200 bytes gives 0 to 199.
    return ByteRange{body_size - std::min(*suffix, body_size), body_size - 1};
  }
  auto first = number(first_text);
  auto last = last_text.empty() ? std::optional<std::uint64_t>(UINT64_MAX) : number(last_text);
  if (!first || !last || *last < *first) return WholeBody{};
  // Also catches an empty body, for which body_size - 1 below would wrap around.
  if (*first >= body_size) return UnsatisfiableRange{};
  return ByteRange{*first, std::min(*last, body_size - 1)};
}

}  // namespace quillo::framework::gtk
