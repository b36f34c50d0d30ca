// The measure of a message's parse against what the reader really takes: this program counts
// every block the allocator hands out (at its usable size and header, as glibc lays it out) and
// keeps the highest total held at once while a text is parsed.
#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <cstdio>
#include <new>
#include <random>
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

// The most the reader held at once while parsing the text as the hosts do, whether or not it
// parsed: the values, or the error text it gives back.
std::size_t parse_peak(const std::string& text) {
  held = 0;
  peak = 0;
  counting = true;
  { auto parsed = parse_json_message(text); }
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
  std::string tabs_and_returns(kLarge, '\t');
  for (std::size_t i = 1; i < tabs_and_returns.size(); i += 2) tabs_and_returns[i] = '\r';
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
      // The error text writes each control character it quotes as <U+000A>, eight bytes.
      {"line feeds before a failing token", std::string(kLarge, '\n') + "B"},
      {"tabs and returns before a failing token", tabs_and_returns + "x"},
      {"line feeds in an object before a failing token", "{" + std::string(kLarge, '\n') + "B"},
      {"tabs and returns before the end of an unfinished array", "[1," + tabs_and_returns},
      {"a ping followed by line feeds", R"({"jsonrpc":"2.0","id":1,"method":"ping"})" + std::string(kLarge, '\n')},
      {"104 line feeds, a brace, a line feed and a letter", std::string(104, '\n') + "{\nB"},
      {"a line feed in a string", "[\"a\n\"]"},
      {"a line feed after a backslash in a string", "[\"a\\\n\"]"},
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

// Generated texts: random JSON values with white space of every kind and length between their
// tokens, then left whole, cut short, or spoilt at a random place (a control character, a stray
// letter or bracket, a broken string), so that the reader fails anywhere, after reading little or
// nearly all. Seeded, so that a failure names a text that can be made again.
class TextGenerator {
 public:
  explicit TextGenerator(std::uint32_t seed) : random_(seed) {}

  std::string next() {
    // Mostly short texts, some of a hundred kilobytes or more.
    budget_ = below(8) == 0 ? 100'000 : 2'000;
    std::string text;
    space(text);
    value(text, 0);
    space(text);
    switch (below(4)) {
      case 0: break;
      case 1: text.resize(below(text.size() + 1)); break;
      default: {
        static const char* const kSpoilers[] = {"B", "\x01", "\n", ",", "]", "}", ":", "\"\n", "tru", "-", "\\"};
        text.insert(below(text.size() + 1), kSpoilers[below(std::size(kSpoilers))]);
        break;
      }
    }
    return text;
  }

 private:
  std::size_t below(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_); }
  char pick(std::string_view from) { return from[below(from.size())]; }

  // Mostly none or a little; now and then a long run, of one kind or mixed.
  void space(std::string& text) {
    const std::size_t roll = below(10);
    const std::size_t run = roll < 5 ? 0 : roll < 9 ? below(4) : below(20000);
    const bool mixed = below(2) == 0;
    const char kind = pick(" \n\t\r");
    for (std::size_t i = 0; i < run; ++i) text.push_back(mixed ? pick(" \n\t\r") : kind);
  }

  void string(std::string& text) {
    text.push_back('"');
    const std::size_t length = below(8) == 0 ? below(3000) : below(12);
    for (std::size_t i = 0; i < length; ++i) {
      switch (below(10)) {
        case 0: text += below(2) == 0 ? "\\n" : "\\u00e9"; break;
        case 1: text += "\xc3\xa9"; break;
        default: text.push_back(pick("abcxyz 09")); break;
      }
    }
    text.push_back('"');
  }

  void value(std::string& text, int depth) {
    const std::size_t kind = depth >= 6 ? 2 + below(3) : below(6);
    if (kind == 0 || kind == 1) {
      const bool object = kind == 0;
      text.push_back(object ? '{' : '[');
      const std::size_t count = below(3) == 0 ? below(60) : below(4);
      for (std::size_t i = 0; i < count && text.size() < budget_; ++i) {
        if (i > 0) text.push_back(',');
        space(text);
        if (object) {
          string(text);
          space(text);
          text.push_back(':');
          space(text);
        }
        value(text, depth + 1);
        space(text);
      }
      text.push_back(object ? '}' : ']');
    } else if (kind == 2) {
      string(text);
    } else if (kind == 3) {
      static const char* const kNumbers[] = {"0", "-1", "12.5e-3", "1E400", "123456789012345678901234567890"};
      text += kNumbers[below(std::size(kNumbers))];
    } else {
      static const char* const kLiterals[] = {"true", "false", "null"};
      text += kLiterals[below(std::size(kLiterals))];
    }
  }

  std::mt19937 random_;
  std::size_t budget_ = 0;
};

TEST(JsonParseCost, TheMeasureBoundsWhatTheReaderTakesForGeneratedTexts) {
  TextGenerator generator(20261217);
  double highest_share = 0;
  std::size_t texts = 0;
  for (; texts < 3000; ++texts) {
    const std::string text = generator.next();
    const std::size_t measured = measure_json_text(text).parse_bytes;
    const std::size_t taken = parse_peak(text);
    ASSERT_GE(measured, taken) << "text " << texts << " of " << text.size() << " bytes";
    highest_share = std::max(highest_share, static_cast<double>(taken) / static_cast<double>(measured));
  }
  std::printf("%zu generated texts: the reader took at most %.2f of the measure\n", texts, highest_share);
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
