// The wording of every JSON decoding failure the program reports: what was found and what was
// expected, in one style for every command argument and every record reader.
//
//   invalid type: null, expected a string
//   invalid type: floating point `8080.5`, expected u16
//   invalid value: integer `70000`, expected u16
//   missing field `id`
//   unknown variant `x`, expected one of `bottom-center`, `top-center`, `left-center`, `right-center`
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "core/json.h"

namespace quillo::commands {

// What a value is, as the failures name it: "null", "boolean `true`", "integer `-1`",
// "floating point `1000.0`", "string \"abc\"", "sequence", "map".
std::string describe_found(const OrderedJson& value);

// A 64-bit float in its shortest round-trip form, always with a fraction or an exponent:
// 1000.0, 8080.5, 0.001, 1e20, 1.8446744073709552e19.
std::string format_float(double value);

std::string invalid_type(const OrderedJson& found, std::string_view expected);
std::string invalid_value(const OrderedJson& found, std::string_view expected);
std::string missing_field(std::string_view field);
std::string unknown_variant(std::string_view variant, std::span<const std::string_view> accepted);

}  // namespace quillo::commands
