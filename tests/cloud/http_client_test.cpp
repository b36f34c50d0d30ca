// The HTTP client against a loopback server. The same cases run against the libcurl client on
// Linux and the WinHTTP client on Windows; only the backends' own error sentences differ.
#include "cloud/http_client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "loopback_server.h"

namespace quillo::cloud::http {
namespace {

using namespace std::chrono_literals;
using testing::LoopbackServer;
using testing::reply;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

#ifdef _WIN32
// Tests compare this as a prefix, so the backend may add detail after the sentence, but the words
// given here must match exactly.
constexpr const char* kTimedOut = "The operation timed out";
constexpr const char* kRefused = "A connection with the server could not be established";
#else
constexpr const char* kTimedOut = "Timeout was reached";
constexpr const char* kRefused = "Couldn't connect to server";
#endif

// One test sends it as a bearer key and another puts it in the query string, where it must not
// come back in any error text. None of its characters needs percent encoding, so a plain substring
// search would find it.
constexpr const char* kKey = "re_TestKey-0123456789";

// Builds a new client for each call, because the time limit is fixed when the client is created. A
// client that could not be created is reported through the same result as a failed send, so
// callers have one error to check. By default the body is read whatever the status.
Result<Response> fetch(const Request& request, std::chrono::milliseconds limit = 5s,
                       const ReadBody& read_body = [](int) { return true; }) {
  auto client = Client::create(limit);
  if (!client) return std::move(client).take_error();
  return client->send(request, read_body);
}

// Leaves the method and body at their defaults, which the request-line cases expect to go out as a
// GET.
Request get(const std::string& url) {
  Request request;
  request.url = url;
  return request;
}

// Keeps the order and the repeats, since the answer test compares both.
std::vector<std::string> names_of(const std::vector<Header>& headers) {
  std::vector<std::string> names;
  for (const auto& header : headers) names.push_back(header.name);
  return names;
}

TEST(HttpStatus, WritesTheCodeWithItsStandardReasonPhrase) {
  EXPECT_EQ(status_text(200), "200 OK");
  EXPECT_EQ(status_text(400), "400 Bad Request");
  EXPECT_EQ(status_text(422), "422 Unprocessable Entity");
  EXPECT_EQ(status_text(503), "503 Service Unavailable");
  // A code without a standard phrase keeps its number and gets a fixed placeholder. 299 gets it
  // too although it counts as a success, so the phrase says nothing about success.
  EXPECT_EQ(status_text(599), "599 <unknown status code>");
  EXPECT_EQ(status_text(299), "299 <unknown status code>");
}

// Checks both sides of the lower edge and the last accepted code. 304 is a valid answer to a
// revalidation but still not a success, so callers must test for it separately.
TEST(HttpStatus, SuccessIsExactlyTwoHundredToTwoNinetyNine) {
  EXPECT_FALSE(is_success(199));
  EXPECT_TRUE(is_success(200));
  EXPECT_TRUE(is_success(299));
  EXPECT_FALSE(is_success(304));
}

// Each case scripts one raw answer and checks what the client makes of it. An error status is
// still an answer: 404, 503 and even 599 give an ok result with their body, and only a failed
// exchange gives an error.
TEST(HttpClientAnswer, StatusHeadersInTheirOrderAndTheWholeBody) {
  struct Case {
    const char* name;
    testing::ScriptedReply script;
    int status;
    std::vector<std::string> header_names;  // in this order among the answer's headers
    std::optional<std::string> body;        // none: the caller declined to read it
  };
  // Two chunks of 5 and 6 bytes and the closing zero chunk. The client must strip the framing and
  // join them, giving the 11 bytes "Hello world".
  const std::string chunked =
      "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n5\r\nHello\r\n6\r\n world\r\n0\r\n\r\n";
  // The 204 and 304 rows differ on purpose: the 204 body is read and is an empty string, while the
  // 304 body is declined and stays absent. The repeated header must come back as two entries, not
  // merged into one.
  const Case cases[] = {
      {"ok with headers", reply(200, "OK", "{\"a\":1}", {{"X-First", "1"}, {"ETag", "\"v1\""}}), 200,
       {"X-First", "ETag", "Content-Length"}, "{\"a\":1}"},
      {"no content", reply(204, "No Content", ""), 204, {"Content-Length"}, ""},
      {"client error with a body", reply(404, "Not Found", "missing"), 404, {}, "missing"},
      {"server error", reply(503, "Service Unavailable", "{\"error\":{}}"), 503, {}, "{\"error\":{}}"},
      {"unknown status", reply(599, "Odd", "x"), 599, {}, "x"},
      {"not modified, body not read", reply(304, "Not Modified", "", {{"ETag", "W/\"v2\""}}), 304, {"ETag"},
       std::nullopt},
      {"repeated header", reply(200, "OK", "", {{"Set-Cookie", "a=1"}, {"Set-Cookie", "b=2"}}), 200,
       {"Set-Cookie", "Set-Cookie"}, ""},
      {"chunked body", {chunked, {}, {}}, 200, {"Transfer-Encoding"}, "Hello world"},
  };
  for (const auto& c : cases) {
    LoopbackServer server;
    server.script(c.script);
    // The callback sees the status before the body is read, and returning false leaves
    // response->body without a value. Only 304 is declined here.
    auto response = fetch(get(server.base_url() + "/p"), 5s, [](int status) { return status != 304; });
    ASSERT_TRUE(response.ok()) << c.name << ": " << response.error();
    EXPECT_EQ(response->status, c.status) << c.name;
    std::vector<std::string> names = names_of(response->headers);
    // Drops the headers the case does not name, so that the comparison checks the order and number
    // of the named ones. In the first row Connection goes and X-First, ETag, Content-Length
    // remain. An empty list drops everything and so checks no header at all.
    std::erase_if(names, [&](const std::string& name) {
      return std::find(c.header_names.begin(), c.header_names.end(), name) == c.header_names.end();
    });
    EXPECT_EQ(names, c.header_names) << c.name;
    // The body has three states: absent when declined, an error when reading it failed, and a
    // value otherwise. Presence must be checked before the inner result is used.
    if (c.body) {
      ASSERT_TRUE(response->body.has_value()) << c.name;
      ASSERT_TRUE(response->body->ok()) << c.name << ": " << response->body->error();
      EXPECT_EQ(response->body->value(), *c.body) << c.name;
    } else {
      EXPECT_FALSE(response->body.has_value()) << c.name;
    }
  }
}

TEST(HttpClientAnswer, HeaderLookupIgnoresLetterCaseAndTakesTheFirst) {
  LoopbackServer server;
  // The two tags differ in letter case as well as value, so a lookup that preferred an exact match
  // would return "two" for "etag" and fail.
  server.script(reply(200, "OK", "", {{"ETag", "\"one\""}, {"etag", "\"two\""}, {"X-Empty", ""}}));
  auto response = fetch(get(server.base_url() + "/p"));
  ASSERT_TRUE(response.ok()) << response.error();
  EXPECT_EQ(response->header("etag"), "\"one\"");
  EXPECT_EQ(response->header("ETAG"), "\"one\"");
  // A header sent without a value gives an empty string, and one that was not sent gives no value,
  // so callers can tell the two apart.
  EXPECT_EQ(response->header("x-empty"), "");
  EXPECT_EQ(response->header("X-Absent"), std::nullopt);
}

TEST(HttpClientRequest, SendsTheMethodTargetHeadersAndBody) {
  struct Case {
    const char* name;
    // A function rather than a finished request, because the port is known only once the case's
    // server exists.
    std::function<Request(const std::string& base)> make;
    std::string request_line;
    std::vector<std::string> header_lines;  // among the headers sent
    std::string body;
  };
  // In the first row a space becomes %20 rather than a plus sign, the two UTF-8 bytes of the
  // accented letter are encoded one by one, and the tilde stays as it is. An address without a
  // path must ask for "/", and a fragment must not reach the server.
  const Case cases[] = {
      {"query value encoded",
       [](const std::string& base) { return get(base + "/v1/list?q=" + percent_encode("a b&c=d/\xC3\xA9~")); },
       "GET /v1/list?q=a%20b%26c%3Dd%2F%C3%A9~ HTTP/1.1", {"Accept: */*"}, ""},
      {"fragment left out", [](const std::string& base) { return get(base + "/p?x=1#part"); }, "GET /p?x=1 HTTP/1.1",
       {}, ""},
      {"no path", [](const std::string& base) { return get(base); }, "GET / HTTP/1.1", {}, ""},
      {"JSON body with a bearer key",
       [](const std::string& base) {
         Request request = get(base + "/emails");
         request.headers.push_back({"Authorization", std::string("Bearer ") + kKey});
         // The method is not set here, yet a POST is expected, so set_json_body() has to switch
         // it. The keys are given as to, from, n and go out sorted as from, n, to, which makes the
         // body 35 bytes long.
         set_json_body(request, SortedJson{{"to", {"a@b.c"}}, {"from", "x"}, {"n", 1.5}});
         return request;
       },
       "POST /emails HTTP/1.1",
       {std::string("Authorization: Bearer ") + kKey, "Content-Type: application/json", "Content-Length: 35"},
       R"({"from":"x","n":1.5,"to":["a@b.c"]})"},
      {"empty POST", [](const std::string& base) {
         Request request = get(base + "/p");
         // The body stays unset, and the client must still announce a length of 0 for a POST.
         request.method = Request::Method::Post;
         return request;
       },
       "POST /p HTTP/1.1", {"Content-Length: 0"}, ""},
      {"revalidation headers",
       [](const std::string& base) {
         Request request = get(base + "/p");
         request.headers.push_back({"If-None-Match", "W/\"v1\""});
         request.headers.push_back({"Cache-Control", "no-cache, no-store, max-age=0"});
         return request;
       },
       "GET /p HTTP/1.1", {"If-None-Match: W/\"v1\"", "Cache-Control: no-cache, no-store, max-age=0"}, ""},
  };
  for (const auto& c : cases) {
    LoopbackServer server;
    server.script(reply(200, "OK", "{}"));
    auto response = fetch(c.make(server.base_url()));
    ASSERT_TRUE(response.ok()) << c.name << ": " << response.error();
    // The server records a request before it answers, so once fetch() has returned an answer the
    // request is already in this list. The size check also catches a request that was sent twice.
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u) << c.name;
    EXPECT_EQ(requests[0].request_line, c.request_line) << c.name;
    const auto sent = requests[0].header_lines();
    // The port belongs in the Host header because it is not the default one for http.
    EXPECT_THAT(sent, Contains("Host: 127.0.0.1:" + std::to_string(server.port()))) << c.name;
    EXPECT_THAT(sent, Contains(StartsWith("User-Agent: Quillo/"))) << c.name;
    for (const auto& line : c.header_lines) EXPECT_THAT(sent, Contains(line)) << c.name;
    EXPECT_EQ(requests[0].body, c.body) << c.name;
  }
}

TEST(HttpClientRequest, LargeBodiesTravelWholeBothWays) {
  // 6,291,473 bytes, so the length is not a multiple of any usual buffer size and a lost last
  // piece would show.
  std::string large(6 * 1024 * 1024 + 17, '\0');
  // Each run of 256 bytes within a block holds every byte value, zero and line breaks included, so
  // treating the body as text would damage it. The i / 4096 term shifts the pattern by one per
  // block: byte 0 is 0 and byte 4096 is 1, so neighbouring blocks that were swapped would not
  // compare equal.
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>((i * 7919 + i / 4096) & 0xFF);
  LoopbackServer server;
  server.script(reply(200, "OK", large));
  Request request = get(server.base_url() + "/upload");
  request.method = Request::Method::Post;
  // The upload is the last 2 MiB of the download in reverse, so the two directions carry different
  // bytes and cannot be mistaken for each other.
  request.body = std::string(large.rbegin(), large.rend()).substr(0, 2 * 1024 * 1024);
  auto response = fetch(request, 60s);
  ASSERT_TRUE(response.ok()) << response.error();
  ASSERT_TRUE(response->body->ok()) << response->body->error();
  // Compares inside EXPECT_TRUE so that a failure prints the size received instead of megabytes of
  // binary data.
  EXPECT_TRUE(response->body->value() == large) << "received " << response->body->value().size() << " bytes";
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_TRUE(server.requests()[0].body == *request.body);
}

// All cases share one server, and its empty request list at the end shows that each one was
// refused before anything reached it.
TEST(HttpClientRequest, RefusedAddressesAndHeaderValuesSendNothing) {
  LoopbackServer server;
  const std::string port = std::to_string(server.port());
  struct Case {
    std::string url;
    Header header;
    const char* error;  // the start of the error text
  };
  const char* kSchemeRule = "Only https:// addresses are allowed (http:// only for 127.0.0.1 or localhost)";
  // The second address merely begins with the loopback address, and in the third "localhost" is
  // the user name while the host is example.com; a plain prefix test would let both through. The
  // value with a NUL is built with its length of 3, since otherwise the string would end at "a".
  const Case cases[] = {
      {"http://example.com/p", {"X", "1"}, kSchemeRule},
      {"http://127.0.0.1.example.com:" + port + "/p", {"X", "1"}, kSchemeRule},
      {"http://localhost@example.com:" + port + "/p", {"X", "1"}, kSchemeRule},
      {"ftp://127.0.0.1:" + port + "/p", {"X", "1"}, kSchemeRule},
      {"file:///etc/passwd", {"X", "1"}, kSchemeRule},
      {"/p", {"X", "1"}, "Invalid request address: "},
      {"http://127.0.0.1:" + port + "/a b", {"X", "1"}, "Invalid request address: "},
      {server.base_url() + "/p", {"If-None-Match", "\"v1\"\r\nX-Injected: yes"},
       "Invalid value for the request header If-None-Match: it holds a line break or a NUL character"},
      {server.base_url() + "/p", {"X", std::string("a\0b", 3)},
       "Invalid value for the request header X: it holds a line break or a NUL character"},
  };
  for (const auto& c : cases) {
    Request request = get(c.url);
    request.headers.push_back(c.header);
    auto response = fetch(request);
    ASSERT_FALSE(response.ok()) << c.url;
    EXPECT_THAT(response.error(), StartsWith(c.error)) << c.url;
  }
  // The server records a request even when no reply is scripted, so the list would not be empty if
  // one had arrived.
  EXPECT_TRUE(server.requests().empty());
}

TEST(HttpClientFailures, TimeLimitRefusalAndCutOffNameNeitherAddressNorSecret) {
  struct Case {
    const char* name;
    testing::ScriptedReply script;
    bool answered;       // the status and headers arrived, the body failed
    const char* prefix;  // the start of the error text; null: any text
  };
  // The 20 s stalls far outlast the 2 s limit. The fourth row has no stall: the server closes
  // after 5 of the 100 announced bytes, so the error must come from the short body and not from
  // the clock.
  const Case cases[] = {
      {"no answer in time", {"", 20s, ""}, false, kTimedOut},
      {"head cut off by the limit", {"HTTP/1.1 200 OK\r\nContent-Le", 20s, ""}, false, kTimedOut},
      {"body cut off by the limit", {"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"a\":", 20s, ""}, true, kTimedOut},
      {"body cut short by the server", {"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"a\":", {}, ""}, true, nullptr},
      {"connection closed unanswered", {"", {}, ""}, false, nullptr},
  };
  std::vector<std::string> errors;
  for (const auto& c : cases) {
    LoopbackServer server;
    server.script(c.script);
    Request request = get(server.base_url() + "/v1/secret-path?key=" + kKey);
    // Names the key as a secret of this request; the checks at the end expect it in none of the
    // error texts.
    request.secrets.push_back(kKey);
    // Long enough for an exchange under Wine on a loaded machine; the stalls end with the server.
    auto response = fetch(request, 2s);
    std::string error;
    // Where the error sits depends on how far the answer came. With a complete head, send()
    // succeeds and the body holds the error; with a head that broke off, even after its status
    // line, send() itself fails.
    if (c.answered) {
      ASSERT_TRUE(response.ok()) << c.name << ": " << response.error();
      EXPECT_EQ(response->status, 200) << c.name;
      ASSERT_FALSE(response->body->ok()) << c.name;
      error = response->body->error();
    } else {
      ASSERT_FALSE(response.ok()) << c.name;
      error = response.error();
    }
    EXPECT_FALSE(error.empty()) << c.name;
    if (c.prefix) {
      EXPECT_THAT(error, StartsWith(c.prefix)) << c.name;
    }
    errors.push_back(error);
  }
  // A refused connection needs a port without a listener, so it cannot be a row of the table,
  // where each case has a running server.
  Request refused = get("http://127.0.0.1:" + std::to_string(testing::unused_port()) + "/v1/secret-path?key=" + kKey);
  refused.secrets.push_back(kKey);
  auto response = fetch(refused, 5s);
  ASSERT_FALSE(response.ok());
  EXPECT_THAT(response.error(), StartsWith(kRefused));
  errors.push_back(response.error());

  // Runs over the errors of all the table rows and of the refused connection, so a new failure
  // case is covered as soon as its text is added to the list.
  for (const auto& error : errors) {
    EXPECT_THAT(error, Not(HasSubstr(kKey)));
    EXPECT_THAT(error, Not(HasSubstr("127.0.0.1")));
    EXPECT_THAT(error, Not(HasSubstr("secret-path")));
  }
}

}  // namespace
}  // namespace quillo::cloud::http
