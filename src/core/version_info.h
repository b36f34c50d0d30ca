// What the pages learn about the program's version: platform, version text and a numeric
// build code (from QUILLO_BUILD_CODE when that is a plain unsigned 32-bit number, else derived
// from the version).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"

namespace quillo::core {

inline constexpr const char* kBuildCodeVariable = "QUILLO_BUILD_CODE";

struct LocalVersionInfo {
  std::string platform;
  std::string version_name;
  std::uint32_t build_code = 0;
};

void to_json(OrderedJson& json, const LocalVersionInfo& info);

// The unsigned 32-bit number of the digits a version part begins with; 0 when it begins with
// none or they stand for a larger number.
std::uint32_t leading_number(std::string_view part);

// The build code an environment value gives: an optional "+" then decimal digits only, at most
// 4294967295, nothing trimmed; none otherwise.
std::optional<std::uint32_t> build_code_from_environment(std::string_view value);

// major x 100 + minor x 10 + patch of the first three "."-separated parts, saturating.
std::uint32_t build_code_from_version(std::string_view version);

// `build_code_value` is the environment variable's value, or null when it is not set.
LocalVersionInfo local_version_info(std::string_view version, const char* build_code_value);

// The same, with the value of QUILLO_BUILD_CODE from this process's environment.
LocalVersionInfo get_local_version_info(std::string_view version);

}  // namespace quillo::core
