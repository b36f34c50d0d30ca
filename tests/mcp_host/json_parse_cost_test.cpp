// The measure of a message's parse against what the reader really takes: this program counts
// every block the allocator hands out (at its usable size and header, as glibc lays it out) and
// keeps the highest total held at once while a text is parsed.
#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "mcp_host/json_text.h"

namespace {

std::atomic<bool> counting = false;
std::atomic<std::size_t> held = 0, peak = 0;

std::size_t block_of(void* pointer) { return ::malloc_usable_size(pointer) + 8; }

void* counted(std::size_t bytes) {
  void* pointer = std::malloc(bytes == 0 ? 1 : bytes);
  if (!pointer) throw std::bad_alloc();
  if (counting) {
    std::size_t now = held += block_of(pointer);
    for (std::size_t high = peak; now > high && !peak.compare_exchange_weak(high, now);) {
    }
  }
  return pointer;
}

void uncounted(void* pointer) {
  if (!pointer) return;
  if (counting) held -= block_of(pointer);
  std::free(pointer);
}

}  // namespace

void* operator new(std::size_t bytes) { return counted(bytes); }
void* operator new[](std::size_t bytes) { return counted(bytes); }
void operator delete(void* pointer) noexcept { uncounted(pointer); }
void operator delete[](void* pointer) noexcept { uncounted(pointer); }
void operator delete(void* pointer, std::size_t) noexcept { uncounted(pointer); }
void operator delete[](void* pointer, std::size_t) noexcept { uncounted(pointer); }

namespace quillo::mcp_host {
namespace {

// The most the reader held at once while parsing the text, whether or not it parsed.
std::size_t parse_peak(const std::string& text) {
  held = 0;
  peak = 0;
  counting = true;
  { auto parsed = SortedJson::parse(text, nullptr, false); }
  counting = false;
  return peak;
}

std::string repeated(const std::string& open, const std::string& element, const std::string& close, std::size_t bytes) {
  std::string text = open;
  while (text.size() + element.size() + 1 + close.size() <= bytes) text.append(element).push_back(',');
  if (text.back() == ',') text.pop_back();
  return text + close;
}

std::string members(std::size_t bytes, const std::string& key_prefix, const std::string& value) {
  std::string text = "{";
  for (std::size_t i = 0; text.size() < bytes; ++i) text += "\"" + key_prefix + std::to_string(i) + "\":" + value + ",";
  text.back() = '}';
  return text;
}

// The bound holds for every shape, large and small, whole, cut short or spoilt, and it is not so
// loose that an ordinary message would be refused for what it does not cost.
TEST(JsonParseCost, TheMeasureBoundsWhatTheReaderTakesForEveryShape) {
  constexpr std::size_t kLarge = 1 << 20;
  const std::string empty_objects = repeated("[", "{}", "]", kLarge);
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"empty objects", empty_objects},
      {"empty arrays", repeated("[", "[]", "]", kLarge)},
      {"small numbers", repeated("[", "1", "]", kLarge)},
      {"fractions", repeated("[", "-1.5e300", "]", kLarge)},
      {"literals", repeated("[", "true,null", "]", kLarge)},
      {"short strings", repeated("[", "\"a\"", "]", kLarge)},
      {"strings just past the inline size", repeated("[", "\"" + std::string(16, 's') + "\"", "]", kLarge)},
      {"escaped strings", repeated("[", R"("\u00e9\n\"\\")", "]", kLarge)},
      {"one long string", "[\"" + std::string(kLarge, 'x') + "\"]"},
      {"one long number", "[" + std::string(kLarge, '7') + "]"},
      {"members", members(kLarge, "", "0")},
      {"long keys and values", members(kLarge, std::string(40, 'k'), "\"" + std::string(40, 'v') + "\"")},
      {"nested arrays", repeated("[", "[[[[1]]]]", "]", kLarge)},
      {"objects in objects", repeated("[", R"({"a":{"b":{"c":[]}}})", "]", kLarge)},
      {"cut short", empty_objects.substr(0, empty_objects.size() - 1)},
      {"spoilt at the end", empty_objects.substr(0, empty_objects.size() - 1) + ",x]"},
      {"a string never closed", "[{},\"" + std::string(kLarge, 'x')},
      {"white space around a ping", std::string(kLarge, ' ') + R"({"jsonrpc":"2.0","id":1,"method":"ping"})" +
                                        std::string(kLarge, '\n')},
      {"brackets and literals between strings", "[\"a\"," + repeated("", "[true,{}]", "", kLarge) + ",\"b\"]"},
      {"a ping", R"({"jsonrpc":"2.0","id":1,"method":"ping"})"},
      {"a tool call",
       R"({"jsonrpc":"2.0","id":"a-7","method":"tools/call","params":{"name":"create_note","arguments":)"
       R"({"title":"Groceries","content":"# List\n\n- milk\n- bread","tags":["home","todo"]}}})"},
  };
  for (const auto& c : cases) {
    const std::size_t measured = measure_json_text(c.text).parse_bytes;
    const std::size_t taken = parse_peak(c.text);
    EXPECT_GE(measured, taken) << c.name;
    if (c.text.size() >= kLarge / 2) {
      EXPECT_LE(measured, 5 * taken) << c.name;
    }
  }
}

TEST(JsonParseCost, DepthIsCountedOutsideStrings) {
  const struct {
    std::string text;
    std::size_t depth;
  } cases[] = {
      {"1", 0},
      {"[]", 1},
      {R"([{"a":[1]},[]])", 3},
      {R"(["[[[", "\"[[["])", 1},
      {"]]]][", 1},
      {std::string(kMaxJsonDepth + 5, '['), kMaxJsonDepth + 1},
  };
  for (const auto& c : cases) EXPECT_EQ(measure_json_text(c.text).depth, c.depth) << c.text;
}

}  // namespace
}  // namespace quillo::mcp_host
