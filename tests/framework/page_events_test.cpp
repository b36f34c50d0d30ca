// The backends' shared page side: reading a page's bridge message and delivering events to a
// window's listeners, superseded events included.
#include "framework/page_events.h"

#include <gtest/gtest.h>

#include "framework/bridge.h"

namespace quillo::framework {
namespace {

TEST(ReadPageMessage, TakesTheTopPagesCallsAndRefusesTheRest) {
  constexpr const char* kRefused = "the bridge refused a message that did not come from this window's page";
  struct Case {
    const char* text;
    std::optional<std::variant<Json, Bytes>> body;  // none: refused with `error`
    const char* error;
  };
  const Case cases[] = {
      {R"({"token":"t1","command":"c","args":{"a":[1]}})", Json{{"a", {1}}}, nullptr},
      {R"({"token":"t1","command":"c"})", Json::object(), nullptr},
      {R"({"token":"t1","command":"c","bytes":"AAEC/w=="})", Bytes{0, 1, 2, 255}, nullptr},
      {R"({"token":"t1","command":"c","bytes":""})", Bytes{}, nullptr},
      {R"({"token":"t1","command":"c","bytes":"AAE"})", std::nullopt,
       "the bridge could not read the message: its bytes are not Base64"},
      {R"({"token":"t2","command":"c"})", std::nullopt, kRefused},
      {R"({"command":"c"})", std::nullopt, kRefused},
      {R"({"token":"t1","command":7})", std::nullopt, kRefused},
      {R"(["t1","c"])", std::nullopt, kRefused},
      {R"({"token":"t1",)", std::nullopt, nullptr},  // a JSON error, below
  };
  for (const Case& c : cases) {
    Result<PageCall> read = read_page_message(c.text, "t1");
    if (c.body) {
      ASSERT_TRUE(read) << c.text << ": " << read.error();
      EXPECT_EQ(read->name, "c");
      EXPECT_EQ(read->body, *c.body) << c.text;
    } else {
      ASSERT_FALSE(read) << c.text;
      if (c.error) EXPECT_EQ(read.error(), c.error) << c.text;
      else EXPECT_TRUE(read.error().starts_with("the bridge could not read the message: parse error")) << read.error();
    }
  }
}

// The listener ids a delivery script hands the event to; none when there is no script.
std::optional<std::string> ids_of(const std::optional<std::string>& script) {
  if (!script) return std::nullopt;
  std::size_t end = script->rfind(']');
  return script->substr(script->rfind('[', end), end - script->rfind('[', end) + 1);
}

TEST(PageListeners, DeliverToTheEventsListenersUntilTheDocumentGoes) {
  PageListeners listeners;
  EXPECT_FALSE(listeners.delivery("a", "1"));
  listeners.listen("a", 3);
  listeners.listen("a", 1);
  listeners.listen("b", 2);
  EXPECT_EQ(ids_of(listeners.delivery("a", "1")), "[1,3]");
  std::optional<std::string> script = listeners.delivery("a", R"({"x":"y"})");
  ASSERT_TRUE(script);
  EXPECT_NE(script->find(R"("a", {"x":"y"}, [1,3])"), std::string::npos) << *script;
  listeners.unlisten("a", 1);
  listeners.unlisten("c", 9);
  EXPECT_EQ(ids_of(listeners.delivery("a", "1")), "[3]");
  listeners.unlisten("a", 3);
  EXPECT_FALSE(listeners.delivery("a", "1"));
  listeners.clear();
  EXPECT_FALSE(listeners.delivery("b", "1"));
}

TEST(PageListeners, ABusyPageGetsOnlyTheNewestSupersededPayload) {
  PageListeners listeners;
  // Without listeners nothing runs, so nothing is left waiting for an answer.
  EXPECT_FALSE(listeners.superseding_delivery("level", "0"));
  listeners.listen("level", 1);
  std::optional<std::string> first = listeners.superseding_delivery("level", "1");
  ASSERT_TRUE(first);
  EXPECT_NE(first->find(R"("level", 1, [1])"), std::string::npos);
  EXPECT_FALSE(listeners.superseding_delivery("level", "2"));
  EXPECT_FALSE(listeners.superseding_delivery("level", "3"));
  // Other events do not wait behind it.
  listeners.listen("other", 4);
  EXPECT_TRUE(listeners.superseding_delivery("other", "9"));
  std::optional<std::string> next = listeners.superseding_delivered("level");
  ASSERT_TRUE(next);
  EXPECT_NE(next->find(R"("level", 3, [1])"), std::string::npos) << *next;
  EXPECT_FALSE(listeners.superseding_delivered("level"));
  // Once nothing runs, the next payload goes at once.
  EXPECT_TRUE(listeners.superseding_delivery("level", "4"));
}

}  // namespace
}  // namespace quillo::framework
