/*
 * Calls remote_control_fetch() against the loopback server and checks both ends: the request the
 * server recorded and the result or error the caller gets. Replies are scripted before the fetch,
 * because the server closes a connection for which it has none. Where several cases share one
 * server, the number of recorded requests at the end shows which of them got through. The
 * connection and time limit errors are compared with libcurl's own sentences.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>

#include "cloud/cloud.h"
#include "loopback_server.h"

namespace quillo::cloud {
namespace {

using testing::LoopbackServer;
using testing::reply;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using namespace std::chrono_literals;

constexpr const char* kRefusal = "Only https:// addresses are allowed (http:// only for 127.0.0.1 or localhost)";

// Milliseconds since 1970 on the system clock, the same unit as the timestamp in the address, so
// the two can be compared directly.
std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The limit of 5000 ms is ample for a loopback exchange; the time limit test builds its requests
// itself to set another.
RemoteControlFetchRequest fetch_of(const std::string& url, bool force_network = false,
                                   std::optional<std::string> etag = std::nullopt) {
  return RemoteControlFetchRequest{url, 5000, std::move(etag), force_network};
}

TEST(RemoteControlAddress, AppendsTheTimestampAtTheVeryEnd) {
  struct Case {
    const char* path;
    bool force;
    const char* target_pattern;  // the request target the server must see
  };
  // The joining sign depends on whether the address already holds a question mark: "?channel=beta"
  // gets "&", and so does a bare "?", which gives "?&remoteControlTs=". The last row is not forced
  // and must go out unchanged.
  const Case cases[] = {
      {"/policy.json", true, R"(/policy\.json\?remoteControlTs=(\d+))"},
      {"/policy.json?channel=beta", true, R"(/policy\.json\?channel=beta&remoteControlTs=(\d+))"},
      {"/policy.json?", true, R"(/policy\.json\?&remoteControlTs=(\d+))"},
      // after a fragment the parameter stays in the fragment, which is never sent
      {"/policy.json#top", true, R"(/policy\.json)"},
      {"/policy.json?channel=beta", false, R"(/policy\.json\?channel=beta)"},
  };
  for (const auto& c : cases) {
    LoopbackServer server;
    server.script(reply(200, "OK", "{}"));
    // Read just before and just after the fetch, so the timestamp must lie between the two, ends
    // included.
    const auto before = now_ms();
    auto result = remote_control_fetch(fetch_of(server.base_url() + c.path, c.force));
    const auto after = now_ms();
    ASSERT_TRUE(result.ok()) << c.path << ": " << result.error();
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    std::smatch match;
    // regex_match() needs the whole request line to fit, so anything extra before or after the
    // parameter fails the case.
    const std::regex line(std::string("GET ") + c.target_pattern + " HTTP/1\\.1");
    ASSERT_TRUE(std::regex_match(requests[0].request_line, match, line)) << requests[0].request_line;
    // The patterns for the fragment and the unforced fetch have no group, so match.size() is 1 and
    // there is no timestamp to check.
    if (match.size() > 1 && match[1].matched) {
      const auto stamp = std::stoll(match[1].str());
      EXPECT_GE(stamp, before);
      EXPECT_LE(stamp, after);
    }
  }
}

TEST(RemoteControlAddress, OnlyHttpsOrLoopbackHttpIsFetched) {
  struct Case {
    std::string url;
    const char* error;  // null: fetched
  };
  LoopbackServer server;
  const std::string port = std::to_string(server.port());
  // Two of the refused addresses only look local: one has the loopback address as the start of a
  // longer host name, the other has "localhost" as its user name. An address without a scheme
  // fails earlier, with a parsing error instead of the rule's text. "LocalHost" shows that the
  // host is compared without regard to letter case.
  const Case cases[] = {
      {"http://example.com/policy.json", kRefusal},
      {"http://127.0.0.1.example.com:" + port + "/policy.json", kRefusal},
      {"http://localhost@example.com:" + port + "/policy.json", kRefusal},
      {"ftp://127.0.0.1:" + port + "/policy.json", kRefusal},
      {"file:///etc/passwd", kRefusal},
      {"/policy.json", "Invalid request address: Bad scheme"},
      {"http://LocalHost:" + port + "/policy.json", nullptr},
      {"http://127.0.0.1:" + port + "/policy.json", nullptr},
  };
  for (const auto& c : cases) {
    // A reply is queued only for an address that will be fetched; one left over from a refused
    // case would be sent to a later one.
    if (!c.error) server.script(reply(200, "OK", "{}"));
    auto result = remote_control_fetch(fetch_of(c.url, true));
    if (c.error) {
      ASSERT_FALSE(result.ok()) << c.url;
      EXPECT_EQ(result.error(), c.error) << c.url;
    } else {
      EXPECT_TRUE(result.ok()) << c.url << ": " << result.error();
    }
  }
  // Just the two loopback http addresses may have reached the server.
  EXPECT_EQ(server.requests().size(), 2u);
}

TEST(RemoteControlHeaders, CacheBustingOrRevalidationButNeverBoth) {
  struct Case {
    const char* name;
    bool force;
    std::optional<std::string> etag;
    std::vector<std::string> extra_headers;
  };
  // A forced fetch drops the tag and asks caches to step aside; otherwise the tag is trimmed and
  // sent, with the W/ of a weak tag kept. A tag of blanks is empty after trimming and counts as no
  // tag, so no header goes out.
  const Case cases[] = {
      {"forced, tag ignored", true, "\"v1\"", {"Cache-Control: no-cache, no-store, max-age=0", "Pragma: no-cache"}},
      {"revalidation, tag trimmed", false, " \t\"v1\" ", {"If-None-Match: \"v1\""}},
      {"weak tag", false, "W/\"v1\"", {"If-None-Match: W/\"v1\""}},
      {"blank tag", false, "   ", {}},
      {"no tag", false, std::nullopt, {}},
  };
  for (const auto& c : cases) {
    LoopbackServer server;
    server.script(reply(200, "OK", "{}"));
    ASSERT_TRUE(remote_control_fetch(fetch_of(server.base_url() + "/p", c.force, c.etag)).ok()) << c.name;
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    // The full list is compared in order, so an unexpected extra header fails the case. The
    // User-Agent line is copied from the request itself, because only its beginning is fixed, and
    // that is checked separately.
    std::vector<std::string> expected{"Host: 127.0.0.1:" + std::to_string(server.port()),
                                      requests[0].header_lines().at(1), "Accept: */*"};
    EXPECT_THAT(expected[1], StartsWith("User-Agent: Quillo/"));
    expected.insert(expected.end(), c.extra_headers.begin(), c.extra_headers.end());
    EXPECT_THAT(requests[0].header_lines(), ElementsAreArray(expected)) << c.name;
    EXPECT_EQ(requests[0].body, "");
  }
}

TEST(RemoteControlHeaders, AnEntityTagWithALineBreakIsRefused) {
  LoopbackServer server;
  // Covers CR LF, LF alone and CR alone. Each break is inside the value, so trimming the ends
  // cannot remove it and the fetch has to be refused.
  for (const char* etag : {"\"v1\"\r\nX-Injected: yes", "\"v1\"\nX-Injected: yes", "\"v1\"\rX"}) {
    auto result = remote_control_fetch(fetch_of(server.base_url() + "/p", false, etag));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "Invalid value for the request header If-None-Match: it holds a line break or a NUL character");
  }
  EXPECT_TRUE(server.requests().empty());
}

TEST(RemoteControlResponse, StatusBodyAndEntityTagOfEachAnswer) {
  struct Case {
    const char* name;
    testing::ScriptedReply script;
    const char* json;
  };
  // A tag with bytes above 0x7E is reported as null, while a tab is kept and an empty tag stays an
  // empty string. Of two tags the first counts. In the last row the declared charset is ignored:
  // the bytes E9 and C3 are not complete UTF-8 sequences, so each becomes one replacement
  // character, EF BF BD.
  const Case cases[] = {
      {"not modified", reply(304, "Not Modified", "", {{"ETag", "\"v1\""}}),
       R"({"status":304,"ok":false,"body":null,"etag":"\"v1\""})"},
      {"not modified without a tag", reply(304, "Not Modified", ""), R"({"status":304,"ok":false,"body":null,"etag":null})"},
      {"fresh copy", reply(200, "OK", R"({"schemaVersion":1})", {{"etag", "W/\"v2\""}, {"ETag", "\"second\""}}),
       R"({"status":200,"ok":true,"body":"{\"schemaVersion\":1}","etag":"W/\"v2\""})"},
      {"tag with a byte above 0x7E", reply(200, "OK", "{}", {{"ETag", "\"v\xC3\xA9\""}}),
       R"({"status":200,"ok":true,"body":"{}","etag":null})"},
      {"tag with a tab", reply(200, "OK", "{}", {{"ETag", "\"a\tb\""}}),
       R"({"status":200,"ok":true,"body":"{}","etag":"\"a\tb\""})"},
      {"empty tag", reply(200, "OK", "{}", {{"ETag", ""}}), R"({"status":200,"ok":true,"body":"{}","etag":""})"},
      {"missing", reply(404, "Not Found", "<h1>Not found</h1>"),
       R"({"status":404,"ok":false,"body":"<h1>Not found</h1>","etag":null})"},
      {"server error", reply(500, "Internal Server Error", "oops"),
       R"({"status":500,"ok":false,"body":"oops","etag":null})"},
      {"not UTF-8 whatever the charset says",
       reply(200, "OK", "caf\xE9 \xC3", {{"Content-Type", "application/json; charset=iso-8859-1"}}),
       "{\"status\":200,\"ok\":true,\"body\":\"caf\xEF\xBF\xBD \xEF\xBF\xBD\",\"etag\":null}"},
  };
  for (const auto& c : cases) {
    LoopbackServer server;
    server.script(c.script);
    auto result = remote_control_fetch(fetch_of(server.base_url() + "/p"));
    ASSERT_TRUE(result.ok()) << c.name << ": " << result.error();
    // Compares the dumped text, so the order of the keys (status, ok, body, etag) is checked as
    // well as the values.
    EXPECT_EQ(OrderedJson(*result).dump(), c.json) << c.name;
  }
}

TEST(RemoteControlFailures, TimeLimitCoversTheBodyAndZeroMeansOneMillisecond) {
  struct Case {
    const char* name;
    std::uint64_t timeout_ms;
    testing::ScriptedReply script;
  };
  // In the first row a good answer comes after 500 ms, so the fetch would succeed if 0 meant no
  // limit. In the last, one of ten bytes arrives before the stall: the whole fetch fails, and the
  // caller does not get the status that had already come.
  const Case cases[] = {
      {"zero limit", 0, {"", 500ms, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}"}},
      {"no answer in time", 200, {"", 3s, ""}},
      {"body cut off", 200, {"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n{", 3s, ""}},
  };
  for (const auto& c : cases) {
    LoopbackServer server;
    server.script(c.script);
    auto result = remote_control_fetch(RemoteControlFetchRequest{server.base_url() + "/p", c.timeout_ms, std::nullopt, false});
    ASSERT_FALSE(result.ok()) << c.name;
    EXPECT_THAT(result.error(), StartsWith("Timeout was reached")) << c.name;
    EXPECT_THAT(result.error(), Not(HasSubstr("127.0.0.1"))) << c.name;
  }
}

TEST(RemoteControlFailures, RefusedConnectionAndAClockBeforeTheEpoch) {
  const std::string url = "http://127.0.0.1:" + std::to_string(testing::unused_port()) + "/policy.json";
  auto refused = remote_control_fetch(fetch_of(url));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "Couldn't connect to server: Connection refused");

  // A clock that reads one second before 1970, for which no timestamp can be made.
  RemoteControlOptions before_epoch{[] { return std::chrono::system_clock::time_point(-1s); }};
  // The address is still the one that refuses connections, so getting the clock error instead
  // shows that the clock is read before a connection is tried.
  auto forced = remote_control_fetch(fetch_of(url, true), before_epoch);
  ASSERT_FALSE(forced.ok());
  EXPECT_EQ(forced.error(), "The system clock reads earlier than 1970-01-01 00:00:00 UTC");

  LoopbackServer server;
  server.script(reply(200, "OK", "{}"));
  // The same clock does no harm here, as a fetch that is not forced needs no timestamp.
  EXPECT_TRUE(remote_control_fetch(fetch_of(server.base_url() + "/p", false), before_epoch).ok())
      << "the clock is read only to bust caches";
}

}  // namespace
}  // namespace quillo::cloud
