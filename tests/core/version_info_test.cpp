/*
 * Checks how a build code is derived and where it comes from. A version gives a code from its
 * first three numeric parts, and a plain number in the environment variable takes precedence over
 * it. Text that is not such a number falls back to the version's code, and the resulting record is
 * also checked as JSON.
 */
#include "core/version_info.h"

#include <gtest/gtest.h>

namespace quillo::core {
namespace {

TEST(VersionInfo, BuildCodeFromTheVersion) {
  const std::pair<const char*, std::uint32_t> cases[] = {
      {"1.0.4", 104},        {"2.13.7", 337},      {"1.2", 120},
      {"1.0.4-beta.2", 104}, {"1.0.4.9", 104},     {"10.0.0", 1000},
      {"x1.0.4", 4},         {"42949673.0.0", 4294967295u},  // the product saturates
      {"42949672.9.5", 4294967295u}, {"42949672.9.6", 4294967295u},  // the sum saturates too
      {"4294967296.1.2", 12},  // a part above the 32-bit range reads as 0
      {"", 0},               {"1..4", 104},
  };
  for (const auto& [version, code] : cases) EXPECT_EQ(build_code_from_version(version), code) << version;
}

// Digits are read up to the first other character. A number above 32 bits gives 0 here instead of
// saturating.
TEST(VersionInfo, LeadingNumber) {
  const std::pair<const char*, std::uint32_t> cases[] = {
      {"4-beta", 4}, {"0012", 12}, {"beta", 0}, {"", 0}, {"4294967295x", 4294967295u}, {"4294967296", 0},
      {"99999999999999999999", 0},
  };
  for (const auto& [part, number] : cases) EXPECT_EQ(leading_number(part), number) << part;
}

TEST(VersionInfo, BuildCodeFromTheEnvironmentOnlyWhenItIsAPlainNumber) {
  const std::pair<const char*, std::optional<std::uint32_t>> cases[] = {
      {"250", 250},   {"+250", 250},         {"00012", 12},         {"0", 0},
      {"4294967295", 4294967295u},           {"4294967296", std::nullopt},
      {" 250", std::nullopt},                {"250 ", std::nullopt}, {"250\n", std::nullopt},
      {"-1", std::nullopt}, {"+", std::nullopt}, {"-", std::nullopt}, {"", std::nullopt},
      {"++1", std::nullopt}, {"1e3", std::nullopt}, {"\xff", std::nullopt},
  };
  for (const auto& [value, code] : cases) {
    EXPECT_EQ(build_code_from_environment(value), code) << '"' << value << '"';
    // A refused value falls back to 104, the code of 1.0.4, while an accepted "0" is kept as 0.
    std::uint32_t expected = code.value_or(104);
    EXPECT_EQ(local_version_info("1.0.4", value).build_code, expected) << '"' << value << '"';
  }
  EXPECT_EQ(local_version_info("1.0.4", nullptr).build_code, 104u);
}

TEST(VersionInfo, RecordKeepsItsKeyOrder) {
  OrderedJson json = local_version_info("1.0.4", nullptr);
  EXPECT_EQ(json.dump(), R"({"platform":"windows","versionName":"1.0.4","buildCode":104})");
}

TEST(VersionInfo, ReadsTheEnvironmentVariable) {
  setenv(kBuildCodeVariable, "+77", 1);
  EXPECT_EQ(get_local_version_info("1.0.4").build_code, 77u);
  unsetenv(kBuildCodeVariable);
  EXPECT_EQ(get_local_version_info("1.0.4").build_code, 104u);
}

}  // namespace
}  // namespace quillo::core
