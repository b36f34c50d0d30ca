/*
 * Pins down how JSON values are read into C++ types and the exact wording of the messages when
 * they do not fit. The usual path is text, then OrderedJson::parse, then read_as, read_enum or a
 * RecordReader, and last a Result whose value or error is compared. The messages are compared as
 * whole strings, so a change of wording in the readers shows up here. The tests share no state and
 * may run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "commands/json_readers.h"

namespace quillo::commands {
namespace {

// The rows mark where the notation changes: 0.00001 is still written out while 0.000001 becomes
// 1e-6, and 1e15 is written out while 1e16 is not. Comparing text also tells -0.0 from 0.0, which
// are equal as doubles.
TEST(ReaderDetail, WritesFloatsInTheirShortestFormWithAFractionOrExponent) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {1000.0, "1000.0"},   {8080.5, "8080.5"},       {0.0, "0.0"},        {-0.0, "-0.0"},
      {-2.5, "-2.5"},       {0.1, "0.1"},             {0.001234, "0.001234"}, {0.00001, "0.00001"}, {0.000001, "1e-6"},
      {1.5e-7, "1.5e-7"},   {1e16, "1e16"},           {1e15, "1000000000000000.0"},
      {1.8446744073709552e19, "1.8446744073709552e19"}, {123456789.125, "123456789.125"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_float(c.value), c.text) << c.text;
}

// Scalars are described by kind and value, strings with their quotes and control characters
// escaped again; a sequence or map is named by its kind alone, without its contents.
TEST(ReaderDetail, DescribesWhatItFound) {
  const struct {
    const char* json;
    const char* found;
  } cases[] = {
      {"null", "null"},
      {"true", "boolean `true`"},
      {"42", "integer `42`"},
      {"-7", "integer `-7`"},
      {"2.0", "floating point `2.0`"},
      {R"("a \"b\"\n\\")", R"(string "a \"b\"\n\\")"},
      {R"("\u0001")", R"(string "\u{1}")"},
      {"[]", "sequence"},
      {"{}", "map"},
  };
  for (const auto& c : cases) EXPECT_EQ(describe_found(OrderedJson::parse(c.json)), c.found) << c.json;
}

TEST(ReaderDetail, ListsTheAcceptedVariants) {
  enum class Provider { Groq, Gemini };
  auto read = [](const char* json) {
    return read_enum<Provider>(OrderedJson::parse(json), {{"groq", Provider::Groq}, {"gemini", Provider::Gemini}});
  };
  EXPECT_EQ(read(R"("gemini")").value(), Provider::Gemini);
  // A variant may also come as a map with that one key and null as its value. Any other value
  // under the key is refused, and so are two keys, even when both hold null.
  EXPECT_EQ(read(R"({"groq":null})").value(), Provider::Groq);
  // Names are compared with their case, so Groq is not groq.
  EXPECT_EQ(read(R"("Groq")").error(), "unknown variant `Groq`, expected `groq` or `gemini`");
  EXPECT_EQ(read(R"({"groq":1})").error(), "invalid type: integer `1`, expected unit");
  EXPECT_EQ(read(R"({"groq":null,"gemini":null})").error(), "invalid value: map, expected map with a single key");
  EXPECT_EQ(read_enum<Provider>(OrderedJson("x"), {{"groq", Provider::Groq}}).error(),
            "unknown variant `x`, expected `groq`");
}

// Takes values at the limits or one past them: 2147483648 is one more than an i32 holds, and
// 4294967296 one more than a u32. The largest u64 has to come through exactly, which a detour
// through a double would not allow.
TEST(ReaderDetail, ReadsIntegersOnlyInRange) {
  EXPECT_EQ(read_as<std::int32_t>(OrderedJson::parse("-2147483648")).value(), INT32_MIN);
  EXPECT_EQ(read_as<std::int32_t>(OrderedJson::parse("2147483648")).error(),
            "invalid value: integer `2147483648`, expected i32");
  EXPECT_EQ(read_as<std::uint32_t>(OrderedJson::parse("4294967296")).error(),
            "invalid value: integer `4294967296`, expected u32");
  EXPECT_EQ(read_as<std::uint64_t>(OrderedJson::parse("18446744073709551615")).value(), UINT64_MAX);
  // Values built in code rather than parsed are signed integers; they read the same.
  EXPECT_EQ(read_as<std::uint16_t>(OrderedJson(8080)).value(), 8080);
  EXPECT_EQ(read_as<float>(OrderedJson::parse("0.5")).value(), 0.5f);
}

// In read_version id and createdAt must be present, markdown may be absent but not null, and title
// may be either absent or null.
struct Version {
  std::string id;
  std::string markdown;
  std::optional<std::string> title;
  std::uint64_t created_at = 0;
};

Result<Version> read_version(const char* json) {
  // Kept in a local so that the parsed value outlives the reader working on it.
  const OrderedJson value = OrderedJson::parse(json);
  RecordReader reader(value, "NoteVersion");
  Version version;
  reader.required("id", version.id)
      .with_default("markdown", version.markdown)
      .optional("title", version.title)
      .required("createdAt", version.created_at);
  return reader.finish(std::move(version));
}

// Traced for title 3 with createdAt -1: createdAt sorts before title, so its range error is
// reported although title stands first in the text and is declared first. Among missing fields the
// declared order counts: an empty map reports id, not createdAt. Unknown keys are passed over.
TEST(RecordReader, ReportsTheFailureTheReaderMeetsFirst) {
  const struct {
    const char* json;
    const char* failure;  // nullptr: reads
  } cases[] = {
      {R"({"id":"a","createdAt":1,"extra":true})", nullptr},
      {R"({"id":"a","createdAt":1,"title":null})", nullptr},
      {R"({"createdAt":1})", "missing field `id`"},
      {R"({})", "missing field `id`"},
      {R"({"id":"a"})", "missing field `createdAt`"},
      {R"({"id":"a","createdAt":1,"markdown":null})", "invalid type: null, expected a string"},
      // A wrong value is met before a missing field, and keys are met in byte order.
      {R"({"title":3})", "invalid type: integer `3`, expected a string"},
      {R"({"title":3,"createdAt":-1})", "invalid value: integer `-1`, expected u64"},
      {"[]", "invalid type: sequence, expected struct NoteVersion"},
  };
  for (const auto& c : cases) {
    auto read = read_version(c.json);
    if (c.failure) {
      ASSERT_FALSE(read.ok()) << c.json;
      EXPECT_EQ(read.error(), c.failure) << c.json;
    } else {
      // gtest evaluates the streamed message only when the expectation fails, so error() is not
      // called on a successful read.
      EXPECT_TRUE(read.ok()) << c.json << ": " << read.error();
    }
  }
}

}  // namespace
}  // namespace quillo::commands

namespace quillo::commands {
namespace {

// Neighbouring floats just below the largest are 2^104 apart, so the halfway point lies 2^103
// above the largest. The two hexadecimal rows sit just under that point and exactly on it.
TEST(ReadFloat, RoundsDoublesBeyondTheRangeAsIeeeDoes) {
  constexpr float kLargest = std::numeric_limits<float>::max();
  constexpr float kInfinity = std::numeric_limits<float>::infinity();
  const struct {
    double wide;
    float narrow;
  } cases[] = {
      {0.1, 0.1f},
      {-2.5, -2.5f},
      {static_cast<double>(kLargest), kLargest},
      {0x1.fffffefp+127, kLargest},  // beyond the largest float, below the halfway point
      {0x1.ffffffp+127, kInfinity},  // the halfway point rounds to even: infinity
      {1e300, kInfinity},
      {-1e300, -kInfinity},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(narrow_to_float(c.wide), c.narrow) << c.wide;
    // The reader must agree with the helper: a double too large for a float reads as infinity and
    // is no error, unlike an integer out of range.
    auto read = read_as<float>(OrderedJson(c.wide));
    ASSERT_TRUE(read) << c.wide;
    EXPECT_EQ(*read, c.narrow) << c.wide;
  }
}

}  // namespace
}  // namespace quillo::commands
