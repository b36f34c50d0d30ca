/*
 * Checks the Gemini call from the reading of its JSON arguments to the text or error sentence it
 * gives back. Most tests script one reply on a loopback server, point the call at it through
 * `options_for`, then compare the result and the request the server captured. The reply must be
 * scripted before the call, because the call blocks until it has an answer or its time runs out.
 * The tests of argument reading and text extraction need no server. Request bodies are compared as
 * exact text, so key order and number formatting are part of what is fixed here.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cloud/cloud.h"
#include "loopback_server.h"

namespace quillo::cloud {
namespace {

using testing::LoopbackServer;
using testing::reply;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Tests search the request line, the error sentences and the captured output for this value. It
// must therefore be a string that would not turn up there by chance, as a single letter would.
constexpr const char* kKey = "AIzaTestKey-0123456789";

// The check is an EXPECT because ASSERT cannot be used in a function that returns a value. After a
// failed read the caller goes on with an empty request, and the failure is already recorded.
GeminiGenerateRequest read_request(const char* json) {
  auto request = commands::read_as<GeminiGenerateRequest>(OrderedJson::parse(json));
  EXPECT_TRUE(request.ok()) << (request.ok() ? "" : request.error());
  return request.ok() ? request.value() : GeminiGenerateRequest{};
}

// The optional fields stay unset, so the request sent has no system instruction or token limit and
// carries the default temperature, 0.1.
GeminiGenerateRequest simple_request() {
  GeminiGenerateRequest request;
  request.api_key = kKey;
  request.model = "gemini-2.0-flash";
  request.user_text = "hello";
  return request;
}

GeminiOptions options_for(const LoopbackServer& server, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
  return GeminiOptions{server.base_url(), limit};
}

const char* kAnswerOk = R"({"candidates":[{"content":{"parts":[{"text":"ok"}]}}]})";

TEST(GeminiArguments, ReportFaultsInTheReadersWords) {
  struct Case {
    const char* json;
    const char* detail;
  };
  // The number rows tell two faults apart: -1 and 4294967296 are integers outside the range of a
  // u32, the latter by one, and are reported as invalid values, while 1.5 is not an integer and is
  // reported as an invalid type.
  const Case cases[] = {
      {R"({"model":"m","userText":"t"})", "missing field `apiKey`"},
      {R"({"apiKey":"k","model":"m"})", "missing field `userText`"},
      {R"({"apiKey":null,"model":"m","userText":"t"})", "invalid type: null, expected a string"},
      // the first bad value in the object's own order wins over a missing field
      {R"({"model":5})", "invalid type: integer `5`, expected a string"},
      {R"({"apiKey":"k","model":"m","userText":"t","temperature":"hot"})",
       "invalid type: string \"hot\", expected f32"},
      {R"({"apiKey":"k","model":"m","userText":"t","maxOutputTokens":-1})",
       "invalid value: integer `-1`, expected u32"},
      {R"({"apiKey":"k","model":"m","userText":"t","maxOutputTokens":4294967296})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"apiKey":"k","model":"m","userText":"t","maxOutputTokens":1.5})",
       "invalid type: floating point `1.5`, expected u32"},
      {R"({"apiKey":"k","model":"m","userText":"t","systemInstruction":["x"]})",
       "invalid type: sequence, expected a string"},
      {R"(["k","m","t"])", "invalid type: sequence, expected struct GeminiGenerateRequest"},
  };
  for (const auto& c : cases) {
    auto read = commands::read_as<GeminiGenerateRequest>(OrderedJson::parse(c.json));
    ASSERT_FALSE(read.ok()) << c.json;
    EXPECT_EQ(read.error(), c.detail) << c.json;
  }
}

TEST(GeminiArguments, NullOptionalsReadAsAbsentAndUnknownKeysAreIgnored) {
  auto request = read_request(
      R"({"apiKey":"k","model":"m","userText":"t","systemInstruction":null,"temperature":null,)"
      R"("maxOutputTokens":4294967295,"extra":{"x":1}})");
  EXPECT_EQ(request.system_instruction, std::nullopt);
  EXPECT_EQ(request.temperature, std::nullopt);
  // This is the largest u32. One more is refused in the test above, so the two together fix the
  // limit.
  EXPECT_EQ(request.max_output_tokens, 4294967295u);
}

TEST(GeminiValidation, ChecksKeyThenModelThenPromptAndSendsNothing) {
  LoopbackServer server;
  struct Case {
    const char* key;
    const char* model;
    const char* text;
    const char* error;
  };
  // Each row passes the checks before its own and fails its own, and the first fails all three, so
  // the sentence returned proves the order. Blank text counts as missing, and the third text shows
  // that this includes white space outside ASCII.
  const Case cases[] = {
      {"  ", " ", "\t", "Gemini API key is missing."},
      {"k", " ", "", "Gemini model is missing."},
      {"k", "m", " \xE3\x80\x80\n", "Gemini prompt is empty."},
  };
  for (const auto& c : cases) {
    // The fields are filled by position, with the three optional ones left empty, so a change in
    // the order of the struct's members would affect this line.
    GeminiGenerateRequest request{c.key, c.model, std::nullopt, c.text, std::nullopt, std::nullopt};
    auto result = gemini_generate_content(request, options_for(server));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), c.error);
  }
  EXPECT_TRUE(server.requests().empty());
}

TEST(GeminiRequest, SendsTheExactRequestWithTheKeyInAHeader) {
  LoopbackServer server;
  server.script(reply(200, "OK", kAnswerOk));
  auto request = simple_request();
  // The blanks and the line break around the key and the model must be gone from the request. A
  // line break left in the key would end the header line early.
  request.api_key = std::string("  ") + kKey + "\n";
  request.model = " gemini-2.0-flash ";
  auto result = gemini_generate_content(request, options_for(server));
  ASSERT_TRUE(result.ok()) << result.error();

  auto captured = server.requests();
  ASSERT_EQ(captured.size(), 1u);
  EXPECT_EQ(captured[0].request_line, "POST /v1beta/models/gemini-2.0-flash:generateContent HTTP/1.1");
  // Keys come out sorted, "contents" before "generationConfig" and "parts" before "role", whatever
  // order they were set in.
  const std::string body = R"({"contents":[{"parts":[{"text":"hello"}],"role":"user"}],)"
                           R"("generationConfig":{"temperature":0.10000000149011612}})";
  // ElementsAre fixes the number and the order of the headers as well as their text, so one header
  // more fails the test. The length is counted in bytes.
  EXPECT_THAT(captured[0].header_lines(),
              ElementsAre("Host: 127.0.0.1:" + std::to_string(server.port()), StartsWith("User-Agent: Quillo/"),
                          "Accept: */*", std::string("x-goog-api-key: ") + kKey, "Content-Type: application/json",
                          "Content-Length: " + std::to_string(body.size())));
  EXPECT_EQ(captured[0].body, body);
  EXPECT_THAT(captured[0].request_line, Not(HasSubstr(kKey)));
}

TEST(GeminiRequest, BuildsTheBodyWithSortedKeysAndExactNumbers) {
  struct Case {
    const char* arguments;
    const char* body;
  };
  const Case cases[] = {
      {R"({"apiKey":"k","model":"m","userText":"  hi  ","systemInstruction":"  be brief ",)"
       R"("temperature":0.7,"maxOutputTokens":0})",
       R"({"contents":[{"parts":[{"text":"hi"}],"role":"user"}],)"
       R"("generationConfig":{"maxOutputTokens":0,"temperature":0.699999988079071},)"
       R"("systemInstruction":{"parts":[{"text":"be brief"}]}})"},
      {R"({"apiKey":"k","model":"m","userText":"hi","systemInstruction":" \n ","temperature":0})",
       R"({"contents":[{"parts":[{"text":"hi"}],"role":"user"}],"generationConfig":{"temperature":0.0}})"},
      {R"({"apiKey":"k","model":"m","userText":"hi","temperature":1e39,"maxOutputTokens":256})",
       R"({"contents":[{"parts":[{"text":"hi"}],"role":"user"}],)"
       R"("generationConfig":{"maxOutputTokens":256,"temperature":null}})"},
      {R"({"apiKey":"k","model":"m","userText":"say \"<ok>\" caf\u00e9"})",
       R"({"contents":[{"parts":[{"text":"say \"<ok>\" café"}],"role":"user"}],)"
       R"("generationConfig":{"temperature":0.10000000149011612}})"},
  };
  for (const auto& c : cases) {
    // A new server for each case keeps the count of captured requests at one.
    LoopbackServer server;
    server.script(reply(200, "OK", kAnswerOk));
    ASSERT_TRUE(gemini_generate_content(read_request(c.arguments), options_for(server)).ok());
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].body, c.body) << c.arguments;
  }
}

TEST(GeminiRequest, PercentEncodesTheModelAsOnePathSegment) {
  LoopbackServer server;
  server.script(reply(200, "OK", kAnswerOk));
  auto request = simple_request();
  // Unencoded, the slashes would lead to another path, "?" would start a query and "#" would cut
  // off the rest. Encoded as %2F, %3F and %23 they remain part of the name, and the colon before
  // the method is added afterwards and stays plain.
  request.model = "../files/x?alt=media#y z";
  ASSERT_TRUE(gemini_generate_content(request, options_for(server)).ok());
  EXPECT_EQ(server.requests().at(0).request_line,
            "POST /v1beta/models/..%2Ffiles%2Fx%3Falt%3Dmedia%23y%20z:generateContent HTTP/1.1");
}

TEST(GeminiResponse, GivesTheTextOrTheSentenceOfEachOutcome) {
  struct Case {
    int status;
    const char* reason;
    std::string body;
    std::string outcome;  // the text, or the start of the error sentence
    bool ok;
  };
  // The texts of all candidates are joined before trimming, so the blank in "Hello" and " world"
  // survives, and a text that is not a string, such as 7, is passed over. An error message is used
  // even when empty, but 42 is not a string and gives way to the general sentence. The status
  // words come from the client's own list and not from the reply, as the 599 row shows. The body
  // is parsed before the status is judged, so the HTML page sent with 502 is reported as invalid
  // JSON.
  const Case cases[] = {
      {200, "OK",
       R"({"candidates":[{"content":{"parts":[{"text":"Hello"}]}},{"content":{"parts":[{"text":" world"}]}}]})",
       "Hello world", true},
      {200, "OK", R"({"candidates":[{"content":{"parts":[{"text":7},{"text":" kept "},{"inline":"x"}]}},{}]})", "kept",
       true},
      {200, "OK", R"({"promptFeedback":{}})", "Gemini returned an empty response.", false},
      {200, "OK", R"({"candidates":[{"content":{"parts":[{"text":"  "},{"text":"\n"}]}}]})",
       "Gemini returned an empty response.", false},
      {200, "OK", R"({"candidates":{"content":{}}})", "Gemini returned an empty response.", false},
      {400, "Bad Request", R"({"error":{"code":400,"message":"API key not valid."}})",
       "API key not valid. (400 Bad Request)", false},
      {400, "Bad Request", R"({"error":{"message":""}})", " (400 Bad Request)", false},
      {503, "Service Unavailable", "{}", "Gemini rejected the request. (503 Service Unavailable)", false},
      {429, "Too Many Requests", R"({"error":{"message":42}})", "Gemini rejected the request. (429 Too Many Requests)",
       false},
      {599, "Odd", "{}", "Gemini rejected the request. (599 <unknown status code>)", false},
      {502, "Bad Gateway", "<html><body>Bad gateway</body></html>",
       "Gemini returned invalid JSON (502 Bad Gateway): [json.exception.parse_error", false},
      {200, "OK", "", "Gemini returned invalid JSON (200 OK): [json.exception.parse_error", false},
  };
  for (const auto& c : cases) {
    LoopbackServer server;
    server.script(reply(c.status, c.reason, c.body));
    auto result = gemini_generate_content(simple_request(), options_for(server));
    ASSERT_EQ(result.ok(), c.ok) << c.body;
    if (c.ok)
      EXPECT_EQ(result->text, c.outcome);
    else if (c.status == 502 || c.body.empty())
      EXPECT_THAT(result.error(), StartsWith(c.outcome));
    else
      EXPECT_EQ(result.error(), c.outcome);
  }
}

TEST(GeminiResponse, ResultIsWrittenAsTheTextRecord) {
  EXPECT_EQ(OrderedJson(GeminiGenerateResponse{"Hi"}).dump(), R"({"text":"Hi"})");
}

TEST(GeminiFailures, TimeLimitAndRefusedConnectionNameNeitherKeyNorAddress) {
  using namespace std::chrono_literals;
  // Each limit leaves a loaded machine time for what must come before it.
  struct Case {
    const char* name;
    testing::ScriptedReply script;
    std::chrono::milliseconds limit;
    const char* prefix;
  };
  // The head promises 100 bytes but just 14 of the body follow. The status is thus known when the
  // time runs out, and the sentence is the one for an unreadable body, with "200 OK", instead of
  // the one for a failed request.
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"candidates\":";
  // In the first two rows the script's pause is longer than the limit, 3 s against 300 ms and 5 s
  // against 2 s, so the limit ends the call. The third has no pause and a generous limit, so its
  // failure comes from the closed connection.
  const Case cases[] = {
      {"no answer in time", {"", 3s, ""}, 300ms, "Gemini request failed: Timeout was reached"},
      {"body cut off by the limit", {head, 5s, ""}, 2s, "Gemini returned invalid JSON (200 OK): Timeout was reached"},
      {"connection closed unanswered", {"", 0ms, ""}, 5s, "Gemini request failed: "},
  };
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  std::vector<std::string> errors;
  for (const auto& c : cases) {
    LoopbackServer server;
    server.script(c.script);
    auto result = gemini_generate_content(simple_request(), options_for(server, c.limit));
    ASSERT_FALSE(result.ok()) << c.name;
    EXPECT_THAT(result.error(), StartsWith(c.prefix)) << c.name;
    errors.push_back(result.error());
  }
  // Nothing listens on this port, so the connection is refused instead of timing out, and the
  // sentence differs from the first row's.
  const std::string refused_base = "http://127.0.0.1:" + std::to_string(testing::unused_port());
  auto refused = gemini_generate_content(simple_request(), GeminiOptions{refused_base, 300ms});
  ASSERT_FALSE(refused.ok());
  EXPECT_THAT(refused.error(), StartsWith("Gemini request failed: Couldn't connect to server"));
  errors.push_back(refused.error());
  // Fetching the captured text also ends the capture, so failures of the checks below are printed
  // as usual.
  const std::string output = ::testing::internal::GetCapturedStdout() + ::testing::internal::GetCapturedStderr();

  // The library's own error text is part of these sentences and could name the host or the
  // address, so every collected one is searched for the key, the host and the method's name.
  for (const auto& error : errors) {
    EXPECT_THAT(error, Not(HasSubstr(kKey)));
    EXPECT_THAT(error, Not(HasSubstr("127.0.0.1")));
    EXPECT_THAT(error, Not(HasSubstr("generateContent")));
  }
  EXPECT_THAT(output, Not(HasSubstr(kKey)));
  EXPECT_THAT(output, Not(HasSubstr("generateContent")));
}

TEST(GeminiText, ReadsEveryPartOfEveryCandidate) {
  auto answer = SortedJson::parse(R"({"candidates":[
      {"content":{"parts":[{"text":" A"},{"text":"B"}]}},
      {"finishReason":"SAFETY"},
      {"content":{"parts":"not a list"}},
      {"content":{"parts":[{"text":"C "}]}}]})");
  // The parts " A", "B" and "C " join to " ABC " and are trimmed once at the end. A candidate
  // without content, or whose parts are not a list, adds nothing and does not stop the reading of
  // those after it.
  EXPECT_EQ(extract_gemini_text(answer), "ABC");
  EXPECT_EQ(extract_gemini_text(SortedJson::parse(R"({"candidates":null})")), "");
  // An answer that is not an object gives an empty text instead of an exception.
  EXPECT_EQ(extract_gemini_text(SortedJson::parse("[1]")), "");
}

}  // namespace
}  // namespace quillo::cloud
