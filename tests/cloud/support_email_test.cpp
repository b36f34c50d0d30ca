/*
 * Sends support requests to a loopback HTTP server and checks what goes over the wire and what
 * text a failure gives. The fixture clears the e-mail variables; a test then sets those it needs,
 * scripts the server's reply, makes the call with a base URL and a time limit, and reads the
 * recorded requests. Scripting has to come before the call and reading after it. Further tests
 * cover the steps around sending: decoding the request from JSON, the default sender and HTML
 * escaping.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>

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
using namespace std::chrono_literals;

constexpr const char* kKey = "re_test_secret_key_42";

// SetUp, TearDown and the settings test loop over this list. A variable that the code under test
// reads but this list lacks would let the developer's own environment change the results.
const char* const kVariables[] = {"QUILLO_RESEND_API_KEY",   "RESEND_API_KEY",           "QUILLO_SUPPORT_TO_EMAIL",
                                  "SUPPORT_TO_EMAIL",        "QUILLO_RESEND_FROM_EMAIL", "RESEND_FROM_EMAIL"};

// Every test starts with none of the e-mail variables set and leaves them as it found them.
class SupportEmail : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : kVariables) {
      // The value is copied before unsetenv, because the pointer from getenv need not stay valid
      // once the environment changes. A variable that is set but empty is saved too, so TearDown
      // brings it back empty rather than unset.
      if (const char* value = std::getenv(name)) saved_[name] = value;
      ::unsetenv(name);
    }
  }
  void TearDown() override {
    for (const char* name : kVariables) {
      ::unsetenv(name);
      if (auto it = saved_.find(name); it != saved_.end()) ::setenv(name, it->second.c_str(), 1);
    }
  }
  static void set(const char* name, const std::string& value) { ::setenv(name, value.c_str(), 1); }

  SupportOptions options() const { return SupportOptions{server.base_url(), 5s}; }

  LoopbackServer server;

 private:
  std::map<std::string, std::string> saved_;
};

SupportRequest simple_request() {
  return SupportRequest{"question", "Audio", "normal", "user@example.com", "Mic", "It hums.", {}};
}

// Call it after sending. The count is checked with EXPECT because ASSERT cannot be used in a
// function that returns a value; with no request recorded the result is a null JSON value.
OrderedJson sent_message(LoopbackServer& server) {
  auto requests = server.requests();
  EXPECT_EQ(requests.size(), 1u);
  return requests.empty() ? OrderedJson() : OrderedJson::parse(requests[0].body);
}

// Reads in binary mode so that line endings reach the comparison unchanged. QUILLO_SOURCE_DIR must
// point to the source tree. A file that cannot be opened gives an empty string, which the caller
// sees as a mismatch.
std::string golden(const std::string& name) {
  std::ifstream file(std::string(std::getenv("QUILLO_SOURCE_DIR")) + "/tests/cloud/data/" + name, std::ios::binary);
  std::stringstream content;
  content << file.rdbuf();
  return content.str();
}

TEST_F(SupportEmail, ArgumentsReportFaultsInTheReadersWords) {
  struct Case {
    const char* json;
    const char* detail;
  };
  // Each row breaks one field. A wrong element is reported like a wrong plain field: the 1 inside
  // ["a",1] gives "integer `1`, expected a string", without its position in the array.
  const Case cases[] = {
      {R"({"intent":"","topic":"","priority":"","email":"","title":"","details":""})", "missing field `tags`"},
      {R"({"topic":"","priority":"","email":"","title":"","details":"","tags":[]})", "missing field `intent`"},
      {R"({"intent":"","topic":"","priority":"","email":null,"title":"","details":"","tags":[]})",
       "invalid type: null, expected a string"},
      {R"({"intent":"","topic":"","priority":"","email":"","title":"","details":"","tags":["a",1]})",
       "invalid type: integer `1`, expected a string"},
      {R"({"intent":"","topic":"","priority":"","email":"","title":"","details":"","tags":"a"})",
       "invalid type: string \"a\", expected a sequence"},
  };
  for (const auto& c : cases) {
    auto read = commands::read_as<SupportRequest>(OrderedJson::parse(c.json));
    ASSERT_FALSE(read.ok()) << c.json;
    EXPECT_EQ(read.error(), c.detail);
  }
  auto read = commands::read_as<SupportRequest>(OrderedJson::parse(
      R"({"intent":"i","topic":"t","priority":"p","email":"e","title":"ti","details":"d","tags":["x"],"more":1})"));
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read->tags, std::vector<std::string>{"x"});
}

TEST_F(SupportEmail, RequiredFieldsAreCheckedBeforeTheKey) {
  struct Case {
    std::string email, title, details;
    const char* error;
  };
  // The first three rows each fill one required field with nothing but whitespace, so the check
  // must look past it. No key is set in any row: getting the required-fields text instead of the
  // key text shows which check ran first. The last row passes the first check and so reaches the
  // second.
  const Case cases[] = {
      {"user@example.com", " \t ", "d", "Please fill in all the required fields."},
      {"  ", "t", "d", "Please fill in all the required fields."},
      {"user@example.com", "t", "\n", "Please fill in all the required fields."},
      {"user@example.com", "t", "d", "Resend API key is not configured."},  // blank intent, topic, priority pass
  };
  for (const auto& c : cases) {
    auto status = send_support_request(SupportRequest{"", "", " ", c.email, c.title, c.details, {}}, options());
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error(), c.error);
  }
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(SupportEmail, SettingsComeFromTheFirstUsableVariable) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    std::optional<std::string> authorization;  // none: the call fails for want of a key
    std::string to;
    std::string from;
  };
  const std::string fallback_to = default_support_recipient();
  const std::string fallback_from = default_support_sender();
  const Case cases[] = {
      {"no key at all", {}, std::nullopt, "", ""},
      {"both keys blank", {{"QUILLO_RESEND_API_KEY", " "}, {"RESEND_API_KEY", "\t"}}, std::nullopt, "", ""},
      {"blank first key falls through",
       {{"QUILLO_RESEND_API_KEY", "   "}, {"RESEND_API_KEY", " generic-key \n"}},
       "Bearer generic-key", fallback_to, fallback_from},
      {"own names win",
       {{"QUILLO_RESEND_API_KEY", "own-key"}, {"RESEND_API_KEY", "generic-key"},
        {"QUILLO_SUPPORT_TO_EMAIL", " help@quillo.test "}, {"SUPPORT_TO_EMAIL", "other@quillo.test"},
        {"QUILLO_RESEND_FROM_EMAIL", "Team <team@quillo.test>"}, {"RESEND_FROM_EMAIL", "x@quillo.test"}},
       "Bearer own-key", "help@quillo.test", "Team <team@quillo.test>"},
      {"generic names and a value that is not UTF-8",
       {{"RESEND_API_KEY", "generic-key"}, {"QUILLO_SUPPORT_TO_EMAIL", "\xFF@quillo.test"},
        {"SUPPORT_TO_EMAIL", "generic@quillo.test"}, {"QUILLO_RESEND_FROM_EMAIL", ""},
        {"RESEND_FROM_EMAIL", "plain@quillo.test"}},
       "Bearer generic-key", "generic@quillo.test", "plain@quillo.test"},
  };
  for (const auto& c : cases) {
    // SetUp runs once for the whole test, so the previous row's variables have to be cleared here.
    for (const char* name : kVariables) ::unsetenv(name);
    for (const auto& [name, value] : c.env) set(name.c_str(), value);
    // A server per row keeps requests() to this row's call, so the counts below can be exact.
    LoopbackServer service;
    service.script(reply(200, "OK", R"({"id":"1"})"));
    auto status = send_support_request(simple_request(), SupportOptions{service.base_url(), 5s});
    if (!c.authorization) {
      ASSERT_FALSE(status.ok()) << c.name;
      EXPECT_EQ(status.error(), "Resend API key is not configured.");
      EXPECT_TRUE(service.requests().empty()) << c.name;
      continue;
    }
    ASSERT_TRUE(status.ok()) << c.name << ": " << status.error();
    auto requests = service.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_THAT(requests[0].header_lines(), ::testing::Contains("Authorization: " + *c.authorization)) << c.name;
    auto message = OrderedJson::parse(requests[0].body);
    EXPECT_EQ(message["to"], OrderedJson::array({c.to})) << c.name;
    EXPECT_EQ(message["from"], c.from) << c.name;
  }
}

TEST_F(SupportEmail, DefaultSenderCarriesTheDisplayName) {
  EXPECT_THAT(default_support_sender(), StartsWith("Quillo Support <"));
  EXPECT_EQ(default_support_sender().back(), '>');
}

TEST_F(SupportEmail, SendsTheExactRequestWithSortedKeysAndTheGoldenBody) {
  set("QUILLO_RESEND_API_KEY", kKey);
  set("QUILLO_SUPPORT_TO_EMAIL", "help@quillo.test");
  set("QUILLO_RESEND_FROM_EMAIL", "Quillo Support <support@quillo.test>");
  server.script(reply(200, "OK", R"({"id":"49a3999c"})"));
  // Blanks and HTML characters sit in several fields to show where each is handled. The title and
  // the address lose their outer blanks, the topic keeps its trailing one, and the subject is not
  // HTML-escaped: "Audio " and "  It's & broken  " give "[Quillo Desktop Audio ] It's & broken".
  SupportRequest request{"Report a <bug>",      "Audio ",
                         "High \"now\"",        " a&b@example.com ",
                         "  It's & broken  ",   "Line 1\n  Line 2 &amp; more\n",
                         {"mic", "", "o'k"}};
  auto status = send_support_request(request, options());
  ASSERT_TRUE(status.ok()) << status.error();

  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].request_line, "POST /emails HTTP/1.1");
  // ElementsAre also fixes the number and order of the headers, so an added or moved header fails
  // here.
  EXPECT_THAT(requests[0].header_lines(),
              ElementsAre("Host: 127.0.0.1:" + std::to_string(server.port()), StartsWith("User-Agent: Quillo/"),
                          "Accept: */*", std::string("Authorization: Bearer ") + kKey,
                          "Content-Type: application/json",
                          "Content-Length: " + std::to_string(requests[0].body.size())));

  auto message = OrderedJson::parse(requests[0].body);
  std::vector<std::string> keys;
  for (const auto& item : message.items()) keys.push_back(item.key());
  // OrderedJson keeps the keys in the order of the parsed text, so this sees the order in which
  // the body was written.
  EXPECT_THAT(keys, ElementsAre("from", "html", "reply_to", "subject", "to"));
  EXPECT_EQ(message["from"], "Quillo Support <support@quillo.test>");
  EXPECT_EQ(message["to"], OrderedJson::array({"help@quillo.test"}));
  EXPECT_EQ(message["reply_to"], "a&b@example.com");
  EXPECT_EQ(message["subject"], "[Quillo Desktop Audio ] It's & broken");
  EXPECT_EQ(message["html"], golden("support_email.html"));
}

TEST_F(SupportEmail, EmptyTagsReadNoneAndTheSubjectLosesLineBreaks) {
  set("RESEND_API_KEY", kKey);
  server.script(reply(200, "OK", "{}"));
  SupportRequest request = simple_request();
  request.topic = "Audio\r\n";
  // In the subject the line break is removed, not replaced by a space, so "Help" and "Bcc:" join
  // and the subject stays on one line. The HTML body keeps the break.
  request.title = "Help\r\nBcc: someone@example.com";
  ASSERT_TRUE(send_support_request(request, options()).ok());
  auto message = sent_message(server);
  EXPECT_EQ(message["subject"], "[Quillo Desktop Audio] HelpBcc: someone@example.com");
  EXPECT_THAT(message["html"].get<std::string>(), HasSubstr("<p><strong>Tags:</strong> None</p>"));
  EXPECT_THAT(message["html"].get<std::string>(), HasSubstr("<p><strong>Subject:</strong> Help\r\nBcc:"));
}

TEST_F(SupportEmail, EscapesAmpersandFirstSoItIsEscapedExactlyOnce) {
  // If & were replaced after <, the new &lt; would itself turn into &amp;lt;.
  EXPECT_EQ(escape_html(R"(<a href="x">Tom & Jerry's</a>)"),
            "&lt;a href=&quot;x&quot;&gt;Tom &amp; Jerry&#39;s&lt;/a&gt;");
  // Input that already looks escaped is treated as plain text, so its ampersand is escaped again.
  EXPECT_EQ(escape_html("&amp;"), "&amp;amp;");
  EXPECT_EQ(escape_html("caf\xC3\xA9"), "caf\xC3\xA9");
}

TEST_F(SupportEmail, OutcomesAndTheirSentences) {
  struct Case {
    const char* name;
    testing::ScriptedReply script;
    std::optional<std::string> error;  // none: success
    // Long enough for a loaded machine's answer; short where the answer stalls.
    std::chrono::milliseconds limit = 10s;
  };
  // Announces 50 bytes of body but holds only 6, so reading the body runs into the time limit.
  const std::string stalled_head = "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 50\r\n\r\n{\"mess";
  // The status decides the outcome: 200 is a success even when the body stalls. For the error
  // codes the body is appended; one cut off by the limit is left out entirely, and the byte 0xFF
  // becomes U+FFFD (EF BF BD). The phrase follows from the code and not from the server, so 599
  // "Whatever" reads <unknown status code>. The stalling rows pause for 5s against a limit of 2s,
  // so the limit ends the call.
  const Case cases[] = {
      {"accepted", reply(200, "OK", R"({"id":"1"})"), std::nullopt},
      {"accepted with a body that never ends", {"HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\n{", 5s, ""}, std::nullopt, 2s},
      {"rejected", reply(422, "Unprocessable Entity", R"({"name":"validation_error","message":"Invalid `to`"})"),
       R"(Failed to send support request (422 Unprocessable Entity): {"name":"validation_error","message":"Invalid `to`"})"},
      {"rejected with bytes that are not UTF-8", reply(500, "Internal Server Error", "bad \xFF byte"),
       "Failed to send support request (500 Internal Server Error): bad \xEF\xBF\xBD byte"},
      {"rejected with an unreadable body", {stalled_head, 5s, ""},
       "Failed to send support request (500 Internal Server Error): ", 2s},
      {"odd status", reply(599, "Whatever", ""), "Failed to send support request (599 <unknown status code>): "},
  };
  set("QUILLO_RESEND_API_KEY", kKey);
  for (const auto& c : cases) {
    LoopbackServer service;
    service.script(c.script);
    auto status = send_support_request(simple_request(), SupportOptions{service.base_url(), c.limit});
    if (!c.error) {
      EXPECT_TRUE(status.ok()) << c.name << ": " << status.error();
    } else {
      ASSERT_FALSE(status.ok()) << c.name;
      EXPECT_EQ(status.error(), *c.error) << c.name;
    }
  }
}

TEST_F(SupportEmail, SendingFailuresGiveTheClientsTextWithoutKeyOrAddress) {
  set("QUILLO_RESEND_API_KEY", kKey);
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  server.script({"", 3s, ""});
  auto timed_out = send_support_request(simple_request(), SupportOptions{server.base_url(), 300ms});
  const std::string refused_base = "http://127.0.0.1:" + std::to_string(testing::unused_port());
  auto refused = send_support_request(simple_request(), SupportOptions{refused_base, 300ms});
  // Capturing ends before the first assertion; otherwise a failure message would be swallowed
  // along with the output.
  const std::string output = ::testing::internal::GetCapturedStdout() + ::testing::internal::GetCapturedStderr();

  ASSERT_FALSE(timed_out.ok());
  EXPECT_THAT(timed_out.error(), StartsWith("Timeout was reached"));
  ASSERT_FALSE(refused.ok());
  EXPECT_THAT(refused.error(), StartsWith("Couldn't connect to server"));
  for (const std::string& text : {timed_out.error(), refused.error(), output}) {
    EXPECT_THAT(text, Not(HasSubstr(kKey)));
    EXPECT_THAT(text, Not(HasSubstr("127.0.0.1")));
    EXPECT_THAT(text, Not(HasSubstr("/emails")));
  }
}

}  // namespace
}  // namespace quillo::cloud
