/*
 * Builds the version record and its JSON form. The build code comes from the environment when that
 * value parses as a number, otherwise from the first three parts of the version text. Sums are
 * kept in 64 bits and capped at the 32-bit maximum, so oversized versions saturate instead of
 * wrapping.
 */
#include "core/version_info.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace quillo::core {

namespace {

constexpr std::uint64_t kLargest = std::numeric_limits<std::uint32_t>::max();

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Decimal digits only, no sign; none when empty or above the 32-bit range.
std::optional<std::uint32_t> parse_digits(std::string_view digits) {
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : digits) {
    if (!is_digit(c)) return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Checking after each digit keeps the value small enough that the next multiplication cannot
    // overflow 64 bits, however long the text.
    if (value > kLargest) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

std::uint64_t saturate(std::uint64_t value) { return std::min(value, kLargest); }

}  // namespace

void to_json(OrderedJson& json, const LocalVersionInfo& info) {
  json = OrderedJson{{"platform", info.platform}, {"versionName", info.version_name}, {"buildCode", info.build_code}};
}

// "12-beta" gives 12; a part with no leading digit, or with a number above the 32-bit range, gives
// 0.
std::uint32_t leading_number(std::string_view part) {
  std::size_t end = 0;
  while (end < part.size() && is_digit(part[end])) ++end;
  return parse_digits(part.substr(0, end)).value_or(0);
}

std::optional<std::uint32_t> build_code_from_environment(std::string_view value) {
  // One plus sign is accepted, so "+7" gives 7 while "++7" gives nothing.
  if (value.starts_with('+')) value.remove_prefix(1);
  return parse_digits(value);
}

std::uint32_t build_code_from_version(std::string_view version) {
  std::uint32_t parts[3] = {0, 0, 0};
  for (int i = 0; i < 3 && !version.empty(); ++i) {
    std::size_t dot = version.find('.');
    parts[i] = leading_number(version.substr(0, dot));
    // After the last part the text becomes empty, which ends the loop and leaves the remaining
    // parts at 0. Anything after a third dot is ignored.
    version = dot == std::string_view::npos ? std::string_view() : version.substr(dot + 1);
  }
  // "1.2.3" gives 100 + 20 + 3 = 123, and "1.2" gives 120.
  std::uint64_t code = saturate(saturate(std::uint64_t{parts[0]} * 100) + saturate(std::uint64_t{parts[1]} * 10));
  return static_cast<std::uint32_t>(saturate(code + parts[2]));
}

LocalVersionInfo local_version_info(std::string_view version, const char* build_code_value) {
  std::optional<std::uint32_t> from_environment =
      build_code_value ? build_code_from_environment(build_code_value) : std::nullopt;
  // A null or unparsable value falls back to the version's code; a valid "0" is kept as 0.
  return LocalVersionInfo{"windows", std::string(version), from_environment.value_or(build_code_from_version(version))};
}

LocalVersionInfo get_local_version_info(std::string_view version) {
  return local_version_info(version, std::getenv(kBuildCodeVariable));
}

}  // namespace quillo::core
