// The loopback HTTP host over real sockets: request bytes in, answer bytes out.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>

#include <atomic>
#include <cstdio>
#include <fstream>

#include "framework/testing/testing_app.h"
#include "http_test_support.h"
#include "mcp_host/settings.h"
#include "mcp_test_support.h"
#include "notes_file/notes_file.h"

namespace quillo::mcp_host {
namespace {

using namespace testing;

const std::string kPing = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
const std::string kPong = R"({"id":1,"jsonrpc":"2.0","result":{}})";
const std::string kHealthy = answer("200 OK", "application/json", R"({"ok":true})");
const std::string kNotFound = answer("404 Not Found", "application/json", R"({"error":"not found"})");
const std::string kFailed = "Quillo Notes MCP request failed: ";

// A store whose whole list_notes answer is about 8 MB: more than a loopback socket's send
// buffer grows to (4 MB), so a peer that reads nothing holds the host's write.
bool save_large_notes() {
  std::vector<notes_file::Note> notes;
  for (int i = 0; i < 100; ++i)
    notes.push_back(notes_file::testing::make_note("n" + std::to_string(i), i, std::string(80000, 'm')));
  return notes_file::save_notes_file(notes).ok();
}

class HttpHost : public ::testing::Test {
 protected:
  // Every failure line is kept unless a test looks at their limit.
  // In this process, or as the program QUILLO_MCP_HOST_UNDER_TEST names.
  std::uint16_t start(HttpHostOptions options = {}, bool limit_failure_lines = false) {
    if (!limit_failure_lines) options.failure_report_interval = std::chrono::milliseconds(0);
    if (host_program_under_test()) {
      program_.reset();
      program_ = std::make_unique<HostProgram>(options, lines_);
      port_ = program_->port();
    } else {
      port_ = start_host(std::move(options), lines_);
    }
    EXPECT_NE(port_, 0);
    return port_;
  }
  std::string send(std::string_view request, bool half_close = false) { return http_exchange(port_, request, half_close); }
  // A request as a client of this host writes it: the request line, the Host line naming the
  // host, the other header lines, a blank line and the body.
  std::string request(std::string_view line, std::string_view headers = "", std::string_view body = "") const {
    return testing::request(port_, line, headers, body);
  }
  std::string post(std::string_view body, std::string_view headers = "") const { return testing::post(port_, body, headers); }
  std::string health() const { return request("GET /health HTTP/1.1"); }

  TempNotesDir dir_;
  std::shared_ptr<CapturedLines> lines_ = std::make_shared<CapturedLines>();
  std::unique_ptr<HostProgram> program_;
  std::uint16_t port_ = 0;
};

TEST_F(HttpHost, RoutesByTheExactStartOfTheRequestLine) {
  start();
  const std::string kNoContent = answer("204 No Content", "text/plain", "");
  const struct {
    std::string request;
    std::string answer;
  } cases[] = {
      {health(), kHealthy},
      {request("GET /health HTTP/1.0"), kHealthy},
      {request("GET /health?probe=1 HTTP/1.1"), kNotFound},
      {request("GET /health/ HTTP/1.1"), kNotFound},
      {request("get /health HTTP/1.1"), kNotFound},
      {request("GET /health"), kNotFound},
      {request("GET /mcp HTTP/1.1"),
       answer("405 Method Not Allowed", "application/json", R"({"error":"method not allowed"})",
              "Allow: POST, OPTIONS\r\n")},
      {request("GET /mcp?x HTTP/1.1"), kNotFound},
      {request("OPTIONS /mcp HTTP/1.1"), kNoContent},
      {request("OPTIONS * HTTP/1.1"), kNoContent},
      {request("OPTIONS"), kNotFound},
      {request(""), kNotFound},
      {request("DELETE /mcp HTTP/1.1"), kNotFound},
      {request("POST /mcp?x=1 HTTP/1.1", "Content-Length: 40\r\n", kPing), kNotFound},
      {request("POST /MCP HTTP/1.1", "Content-Length: 40\r\n", kPing), kNotFound},
      {request("POST /mcp/ HTTP/1.1", "Content-Length: 40\r\n", kPing), kNotFound},
      {post(kPing), answer("200 OK", "application/json", kPong)},
      // Both accepted spellings of the length, trimmed, with an optional plus sign; the first
      // such line counts.
      {request("POST /mcp HTTP/1.1", "content-length: 40\r\n", kPing), answer("200 OK", "application/json", kPong)},
      {request("POST /mcp HTTP/1.1", "Content-Length: \t+40 \r\n", kPing), answer("200 OK", "application/json", kPong)},
      {request("POST /mcp HTTP/1.1", "Content-Length: 40\r\nContent-Length: 3\r\n", kPing),
       answer("200 OK", "application/json", kPong)},
      // Bytes past the length are not part of the body.
      {request("POST /mcp HTTP/1.1", "Content-Length: 40\r\n", kPing + "}}garbage"), answer("200 OK", "application/json", kPong)},
      // A notification, and values that are not objects, get 202 and no body.
      {post(R"({"jsonrpc":"2.0","method":"notifications/initialized"})"),
       answer("202 Accepted", "application/json", "")},
      {post("[1,2]"), answer("202 Accepted", "application/json", "")},
      {post(" 5 "), answer("202 Accepted", "application/json", "")},
      // Two requests on one connection: only the first is answered.
      {health() + health(), kHealthy},
  };
  for (const auto& c : cases) EXPECT_EQ(send(c.request), c.answer) << c.request;
}

TEST_F(HttpHost, FailedExchangesCloseWithoutAnAnswerAndReportTheError) {
  start();
  const struct {
    std::string request;
    bool half_close;
    std::string error;
  } cases[] = {
      {"", true, "Invalid HTTP request"},
      {"GET /health HTTP/1.1\r\n" + host_line(port_), true, "Invalid HTTP request"},
      {request("POST /mcp HTTP/1.1", "CONTENT-LENGTH: 40\r\n", kPing), false, "[json.exception.parse_error.101]"},
      {request("POST /mcp HTTP/1.1", "Content-length: 40\r\n", kPing), false, "[json.exception.parse_error.101]"},
      {request("POST /mcp HTTP/1.1", "Content-Length: 4e1\r\n", kPing), false, "[json.exception.parse_error.101]"},
      {post("{\"id\":1,"), false, "[json.exception.parse_error.101]"},
      {post(std::string(kMaxJsonDepth + 1, '[') + std::string(kMaxJsonDepth + 1, ']')), false,
       "JSON nesting is deeper than 128 levels"},
  };
  for (const auto& c : cases) {
    Client client(port_);
    ASSERT_TRUE(client.send(c.request));
    if (c.half_close) client.half_close();
    EXPECT_EQ(client.read_to_end(), "") << c.request;
    EXPECT_TRUE(client.closed_by_host()) << c.request;
    EXPECT_TRUE(lines_->wait_for(kFailed + c.error)) << c.request;
  }
  EXPECT_EQ(send(post(std::string(kMaxJsonDepth, '[') + std::string(kMaxJsonDepth, ']'))),
            answer("202 Accepted", "application/json", ""));
}

TEST_F(HttpHost, ConnectionThreadsHaveStackForTheDeepestValues) {
  start();
  // A notes file with unknown members nested as deep as its reader allows, and a request whose
  // id is nested as deep as the message reader allows, which the answer prints back.
  std::string deep_member = std::string(126, '[') + std::string(126, ']');
  dir_.write(R"([{"id":"n1","createdAt":1,"updatedAt":1,"extra":)" + deep_member + "}]");
  std::string id = std::string(kMaxJsonDepth - 2, '[') + std::string(kMaxJsonDepth - 2, ']');
  std::string body = R"({"id":)" + id + R"(,"method":"tools/call","params":{"name":"read_note","arguments":{"id":"n1"}}})";
  std::string answered = send(post(body));
  EXPECT_TRUE(answered.starts_with("HTTP/1.1 200 OK\r\n")) << answered;
  EXPECT_NE(answered.find(R"({"id":)" + id + R"(,"jsonrpc":"2.0","result":{"content")"), std::string::npos) << answered;
}

TEST_F(HttpHost, ReadsRequestsThatArriveInPieces) {
  start();
  Client one_byte(port_);
  for (char c : post(kPing)) {
    ASSERT_TRUE(one_byte.send(std::string_view(&c, 1)));
    std::this_thread::sleep_for(std::chrono::microseconds(300));
  }
  EXPECT_EQ(one_byte.read_to_end(), answer("200 OK", "application/json", kPong));

  // A body shorter than its length is handled with what arrived before the sender closed.
  EXPECT_EQ(send(request("POST /mcp HTTP/1.1", "Content-Length: 500\r\n", kPing), true),
            answer("200 OK", "application/json", kPong));
}

TEST_F(HttpHost, HeaderBlockMustEndWithinTheFirst131072Bytes) {
  start();
  auto padded_health = [this](std::size_t total) {
    std::string head = "GET /health HTTP/1.1\r\n" + host_line(port_) + "X-Pad: ";
    return head + std::string(total - head.size() - 4, 'p') + "\r\n\r\n";
  };
  ASSERT_EQ(padded_health(kMaxHeaderBytes).size(), kMaxHeaderBytes);
  EXPECT_EQ(send(padded_health(kMaxHeaderBytes)), kHealthy);
  EXPECT_EQ(send(padded_health(kMaxHeaderBytes + 1)), "");
  EXPECT_TRUE(lines_->wait_for(kFailed + "HTTP request headers are too large"));
  // Without an end of the header block the reading stops at the limit all the same.
  Client endless(port_);
  endless.send("GET /health HTTP/1.1\r\n" + host_line(port_) + std::string(kMaxHeaderBytes, 'x'));
  EXPECT_EQ(endless.read_to_end(), "");
  EXPECT_TRUE(endless.closed_by_host());
}

TEST_F(HttpHost, AnswersCrossOriginOnlyForThePagesOwnOrigin) {
  start();
  set_write_switch(dir_, true);
  const std::string kForbidden = answer("403 Forbidden", "text/plain", "");
  const std::string kSeveral = answer("403 Forbidden", "text/plain", "More than one Origin header");
  const std::string kMalformed = answer("403 Forbidden", "text/plain", "Malformed Origin header");
  const struct {
    std::string origin_line;
    std::string health;
    std::string preflight;
  } cases[] = {
      {"", kHealthy, answer("204 No Content", "text/plain", "")},
      {"Origin: quillo://localhost\r\n", answer("200 OK", "application/json", R"({"ok":true})", cross_origin_lines()),
       answer("204 No Content", "text/plain", "", cross_origin_lines())},
      {"origin:quillo://localhost \r\n", answer("200 OK", "application/json", R"({"ok":true})", cross_origin_lines()),
       answer("204 No Content", "text/plain", "", cross_origin_lines())},
      {"Origin: null\r\n", kForbidden, kForbidden},
      {"Origin: http://127.0.0.1:5173\r\n", kForbidden, kForbidden},
      {"Origin: quillo://localhost.example\r\n", kForbidden, kForbidden},
      {"Origin: QUILLO://localhost\r\n", kForbidden, kForbidden},
      {"Origin:\r\n", kForbidden, kForbidden},
      // Only one Origin line, well formed, is judged; any other form is refused.
      {"Origin: quillo://localhost\r\nOrigin: http://evil.example\r\n", kSeveral, kSeveral},
      {"Origin: http://evil.example\r\nOrigin: quillo://localhost\r\n", kSeveral, kSeveral},
      {"Origin: quillo://localhost\r\norigin: quillo://localhost\r\n", kSeveral, kSeveral},
      {"Origin : http://evil.example\r\n", kMalformed, kMalformed},
      {"Origin\t: quillo://localhost\r\n", kMalformed, kMalformed},
      {"Origin: quillo://localhost\r\n evil\r\n", kMalformed, kMalformed},
      {"Origin:\r\n\thttp://evil.example\r\n", kMalformed, kMalformed},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(send(request("GET /health HTTP/1.1", c.origin_line)), c.health) << c.origin_line;
    EXPECT_EQ(send(request("OPTIONS /mcp HTTP/1.1", c.origin_line + "Access-Control-Request-Method: POST\r\n")),
              c.preflight)
        << c.origin_line;
  }
  EXPECT_EQ(send(request("GET /nothing HTTP/1.1", "Origin: quillo://localhost\r\n")),
            answer("404 Not Found", "application/json", R"({"error":"not found"})", cross_origin_lines()));
  EXPECT_EQ(send(post(kPing, "Origin: quillo://localhost\r\n")),
            answer("200 OK", "application/json", kPong, cross_origin_lines()));

  // A foreign page reaches no tool: refused before its body is read.
  const std::string create = R"({"id":1,"method":"tools/call","params":{"name":"create_note",)"
                             R"("arguments":{"title":"t","content":"c"}}})";
  EXPECT_EQ(send(post(create, "Origin: http://evil.example\r\n")), kForbidden);
  EXPECT_EQ(send(post(create, "Origin : http://evil.example\r\n")), kMalformed);
  EXPECT_FALSE(std::filesystem::exists(dir_.file()));
}

// A page of another site that got a name of its own rebound to 127.0.0.1 reaches the host
// without an Origin line of ours to refuse, but with its own name as the Host: only requests
// addressed to the loopback names with this port are served.
TEST_F(HttpHost, ServesOnlyRequestsAddressedToItsLoopbackNameAndPort) {
  start();
  set_write_switch(dir_, true);
  const std::string port = std::to_string(port_), other_port = std::to_string(port_ == 65535 ? 1 : port_ + 1);
  const std::string misdirected = answer("421 Misdirected Request", "text/plain",
                                         "This server answers only requests for 127.0.0.1:" + port + ", localhost:" +
                                             port + " or [::1]:" + port);
  const struct {
    std::string host_lines;
    bool served;
  } cases[] = {
      {"Host: 127.0.0.1:" + port + "\r\n", true},
      {"Host: localhost:" + port + "\r\n", true},
      {"host:LocalHost:" + port + " \t\r\n", true},
      {"Host: [::1]:" + port + "\r\n", true},
      {"", false},
      {"Host: attacker.example:" + port + "\r\n", false},
      {"Host: 127.0.0.1\r\n", false},
      {"Host: 127.0.0.1:" + other_port + "\r\n", false},
      {"Host: 127.0.0.1:1" + port + "\r\n", false},
      {"Host: 127.0.0.2:" + port + "\r\n", false},
      {"Host: localhost.:" + port + "\r\n", false},
      {"Host: ::1:" + port + "\r\n", false},
      {"Host:\r\n", false},
      {"X-Forwarded-Host: 127.0.0.1:" + port + "\r\n", false},
      {"Host: 127.0.0.1:" + port + "\r\nHost: attacker.example:" + port + "\r\n", false},
      {"Host : 127.0.0.1:" + port + "\r\n", false},
      {"Host: attacker.example:" + port + "\r\n 127.0.0.1:" + port + "\r\n", false},
      {"Host: 127.0.0.1:" + port + "\r\n\tattacker.example\r\n", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(send("GET /health HTTP/1.1\r\n" + c.host_lines + "\r\n"), c.served ? kHealthy : misdirected)
        << c.host_lines;
    // Before the origin rule: the pages' own origin does not make up for a wrong host.
    EXPECT_EQ(send("OPTIONS /mcp HTTP/1.1\r\n" + c.host_lines + "Origin: quillo://localhost\r\n\r\n"),
              c.served ? answer("204 No Content", "text/plain", "", cross_origin_lines()) : misdirected)
        << c.host_lines;
  }

  // A write through a rebound name reaches no tool.
  const std::string create = R"({"id":1,"method":"tools/call","params":{"name":"create_note",)"
                             R"("arguments":{"title":"t","content":"c"}}})";
  EXPECT_EQ(send("POST /mcp HTTP/1.1\r\nHost: attacker.example:" + port + "\r\nContent-Length: " +
                 std::to_string(create.size()) + "\r\n\r\n" + create),
            misdirected);
  EXPECT_FALSE(std::filesystem::exists(dir_.file()));
  EXPECT_TRUE(send(post(create)).starts_with("HTTP/1.1 200 OK\r\n"));
  EXPECT_TRUE(std::filesystem::exists(dir_.file()));
}

TEST_F(HttpHost, NotStartedWhenThePortIsTakenAndItsStatusSaysAnotherProgramHoldsThePort) {
  // Looks into the host's process or hands it code of its own.
  if (host_program_under_test()) GTEST_SKIP() << "needs the host in this process";
  auto held = bind_mcp_listener(0);
  ASSERT_TRUE(held.ok()) << held.error();
  ::setenv(kMcpPortVariable, std::to_string(held->port()).c_str(), 1);
  HttpHostOptions options;
  options.report_line = [this](const std::string& line) { lines_->add(line); };
  options.status = std::make_shared<McpHostStatus>("run-1");
  run_mcp_http_listener(options);  // returns: the thread would end here
  EXPECT_EQ(lines_->lines(), std::vector<std::string>{"Quillo Notes MCP HTTP server was not started on port " +
                                                      std::to_string(held->port()) + ": Address already in use"});
  HostBind bind = options.status->bind();
  EXPECT_EQ(bind.state, HostBindState::PortHeld);
  EXPECT_EQ(bind.port, held->port());
  EXPECT_EQ(bind.error, "Address already in use");
  ::unsetenv(kMcpPortVariable);
}

TEST_F(HttpHost, EveryAnswerNamesThisRunAndThePagesOriginMayReadIt) {
  HttpHostOptions options;
  options.status = std::make_shared<McpHostStatus>("0123abcd");
  start(options);
  const std::string own = "X-Quillo-Instance: 0123abcd\r\n";
  const std::string exposed = cross_origin_lines() + "Access-Control-Expose-Headers: X-Quillo-Instance\r\n";
  EXPECT_EQ(send(health()), answer("200 OK", "application/json", R"({"ok":true})", own));
  EXPECT_EQ(send(request("GET /health HTTP/1.1", "Origin: quillo://localhost\r\n")),
            answer("200 OK", "application/json", R"({"ok":true})", own + exposed));
  EXPECT_EQ(send(post(kPing, "Origin: quillo://localhost\r\n")), answer("200 OK", "application/json", kPong, own + exposed));
  EXPECT_EQ(send(request("OPTIONS /mcp HTTP/1.1", "Origin: quillo://localhost\r\n")),
            answer("204 No Content", "text/plain", "", own + exposed));
  EXPECT_EQ(send(request("GET /health HTTP/1.1", "Origin: http://evil.example\r\n")),
            answer("403 Forbidden", "text/plain", "", own));
}

TEST_F(HttpHost, RefusesBodiesOverTheCapWithoutReadingThem) {
  start();
  Client client(port_);
  ASSERT_TRUE(client.send(request("POST /mcp HTTP/1.1", "Content-Length: 16777217\r\n", "{")));
  EXPECT_EQ(client.read_to_end(), "");
  EXPECT_TRUE(lines_->wait_for(kFailed + "HTTP request body is too large"));

  // A body of exactly the cap is served.
  std::string body = R"({"id":1,"method":"ping","pad":")";
  body += std::string(16 * 1024 * 1024 - body.size() - 2, 'x') + "\"}";
  ASSERT_EQ(body.size(), 16u * 1024 * 1024);
  EXPECT_EQ(send(post(body)), answer("200 OK", "application/json", kPong));
}

// Both limits, the whole request's and the head's own, close a silent peer and one that keeps
// sending a byte now and then for longer than the client waits here.
TEST_F(HttpHost, ClosesAConnectionThatDoesNotFinishItsRequestInTime) {
  HttpHostOptions whole_request, head_only;
  whole_request.receive_time_limit = std::chrono::milliseconds(300);
  head_only.head_time_limit = std::chrono::milliseconds(300);
  for (const HttpHostOptions& options : {whole_request, head_only}) {
    start(options);
    Client idle(port_);
    idle.send("GET /hea");
    EXPECT_EQ(idle.read_to_end(), "");
    EXPECT_TRUE(idle.closed_by_host());
    Client trickling(port_);
    std::atomic<bool> stop = false;
    std::thread trickle([&] {
      while (!stop && trickling.send("x")) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    });
    EXPECT_EQ(trickling.read_to_end(std::chrono::seconds(5)), "");
    EXPECT_TRUE(trickling.closed_by_host());
    stop = true;
    trickle.join();
    EXPECT_TRUE(lines_->wait_for(kFailed + "HTTP request timed out"));
  }
}

// At the limit a new connection takes the place of the one that has waited longest for its
// head; the others go on.
TEST_F(HttpHost, AtTheConnectionLimitTheLongestWaitingHeadMakesRoom) {
  HttpHostOptions options;
  options.max_connections = 2;
  start(options);
  Client first(port_);
  ASSERT_TRUE(first.send("GET /hea"));
  ASSERT_TRUE(lines_->lines().empty());
  Client second(port_);
  ASSERT_TRUE(second.send("GET /hea"));
  Client third(port_);
  ASSERT_TRUE(third.send(health()));
  EXPECT_EQ(third.read_to_end(), kHealthy);
  EXPECT_EQ(first.read_to_end(), "");
  EXPECT_TRUE(first.closed_by_host());
  EXPECT_TRUE(lines_->wait_for(kFailed + "closed to make room for other connections"));
  ASSERT_TRUE(second.send("lth HTTP/1.1\r\n" + host_line(port_) + "\r\n"));
  EXPECT_EQ(second.read_to_end(), kHealthy);
}

// 200 peers that send a byte now and then, reconnecting whenever they are closed, hold no
// well-behaved client out: each one is answered within the head deadline, also when the limit
// of connections is far below the number of peers.
TEST_F(HttpHost, ClientsAreAnsweredWhileManySlowPeersTrickle) {
  HttpHostOptions options;
  options.max_connections = 64;
  start(options);
  std::atomic<bool> stop = false;
  std::atomic<int> reconnects = 0;
  std::thread trickler([&] {
    std::vector<std::unique_ptr<Client>> peers;
    for (int i = 0; i < 200; ++i) peers.push_back(std::make_unique<Client>(port_));
    while (!stop) {
      for (auto& peer : peers) {
        if (stop) break;
        if (!peer->send("G")) {
          peer = std::make_unique<Client>(port_);
          ++reconnects;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the peers hold every place
  const HttpHostOptions defaults;
  for (int i = 0; i < 5; ++i) {
    Client client(port_);
    ASSERT_TRUE(client.send(post(kPing)));
    EXPECT_EQ(client.read_to_end(defaults.head_time_limit), answer("200 OK", "application/json", kPong)) << i;
  }
  stop = true;
  trickler.join();
  EXPECT_GT(reconnects, 0) << "the slow peers were shed to make room";
}

// 64 clients at once, each connected and its request sent before any answer is read: every one
// is answered.
TEST_F(HttpHost, SixtyFourClientsAtOnceAreEachAnswered) {
  start();
  const std::string list = post(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"list_notes"}})");
  std::vector<std::unique_ptr<Client>> clients;
  for (int i = 0; i < 64; ++i) {
    clients.push_back(std::make_unique<Client>(port_));
    ASSERT_TRUE(clients.back()->send(list)) << i;
  }
  int answered = 0;
  for (auto& client : clients) answered += client->read_to_end().starts_with("HTTP/1.1 200 OK\r\n") ? 1 : 0;
  EXPECT_EQ(answered, 64);
}

// Bodies held at once stay within the budget: one that does not fit waits for room, one
// larger than the whole budget is refused.
TEST_F(HttpHost, BodiesWaitForRoomInTheBudget) {
  HttpHostOptions options;
  options.body_budget_bytes = 64;
  start(options);
  Client first(port_);
  const std::string first_request = post(kPing);
  ASSERT_TRUE(first.send(first_request.substr(0, first_request.size() - 20)));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // its body is being read
  Client second(port_);
  ASSERT_TRUE(second.send(post(kPing)));
  EXPECT_EQ(second.read_to_end(std::chrono::milliseconds(300)), "");
  EXPECT_FALSE(second.closed_by_host());
  ASSERT_TRUE(first.send(first_request.substr(first_request.size() - 20)));
  EXPECT_EQ(first.read_to_end(), answer("200 OK", "application/json", kPong));
  EXPECT_EQ(second.read_to_end(), answer("200 OK", "application/json", kPong));

  EXPECT_EQ(send(post(std::string(65, ' '))), "");
  EXPECT_TRUE(lines_->wait_for(kFailed + "HTTP request body is too large"));
}

// What parsing a body takes counts against a budget of its own: a request whose values would
// cost more than that whole budget is refused like a body over the cap, before anything is
// built from it, however few bytes it has; the same request with fewer values runs.
TEST_F(HttpHost, ABodyWhoseParseWouldNotFitTheBudgetIsRefused) {
  set_write_switch(dir_, true);
  HttpHostOptions options;
  options.parse_budget_bytes = 1024 * 1024;
  start(options);
  auto create_with_padding = [](std::size_t empty_objects) {
    std::string body = R"({"id":1,"method":"tools/call","params":{"name":"create_note",)"
                       R"("arguments":{"title":"t","content":"c"}},"padding":[)";
    for (std::size_t i = 0; i < empty_objects; ++i) body += i == 0 ? "{}" : ",{}";
    return body + "]}";
  };
  // 30,000 empty objects: 90 KB of text, several megabytes of values.
  EXPECT_EQ(send(post(create_with_padding(30'000))), "");
  EXPECT_TRUE(lines_->wait_for(kFailed + "HTTP request body is too large"));
  EXPECT_FALSE(std::filesystem::exists(dir_.file())) << "no tool ran";

  EXPECT_TRUE(send(post(create_with_padding(1000))).starts_with("HTTP/1.1 200 OK\r\n"));
  EXPECT_TRUE(std::filesystem::exists(dir_.file()));
}

// Bodies that fill the body budget while they wait for room to be parsed do not hold each other
// up: the two budgets are taken in one order, so the one parse that fits goes on, then the next.
TEST_F(HttpHost, BodiesWaitingToBeParsedDoNotHoldEachOtherUp) {
  HttpHostOptions options;
  options.body_budget_bytes = 2 * kPing.size();
  options.parse_budget_bytes = measure_json_text(kPing).parse_bytes;
  options.receive_time_limit = std::chrono::seconds(10);
  start(options);
  const std::string request = post(kPing);
  Client first(port_), second(port_);
  // Both send all but their last byte, so that both hold their bytes before either is parsed.
  ASSERT_TRUE(first.send(request.substr(0, request.size() - 1)));
  ASSERT_TRUE(second.send(request.substr(0, request.size() - 1)));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // both bodies are being read
  ASSERT_TRUE(first.send(request.substr(request.size() - 1)));
  ASSERT_TRUE(second.send(request.substr(request.size() - 1)));
  EXPECT_EQ(first.read_to_end(), answer("200 OK", "application/json", kPong));
  EXPECT_EQ(second.read_to_end(), answer("200 OK", "application/json", kPong));
  EXPECT_TRUE(lines_->lines().empty());
}

std::size_t status_kib(const std::string& field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with(field + ":")) return std::stoul(line.substr(field.size() + 1));
  return 0;
}

// A burst of large bodies leaves the resident size near where it started: the bodies held at
// once are bounded, and the allocator hands the freed memory back.
TEST_F(HttpHost, ABurstOfLargeBodiesLeavesTheResidentSizeNearWhereItStarted) {
  // Looks into the host's process or hands it code of its own.
  if (host_program_under_test()) GTEST_SKIP() << "needs the host in this process";
  HttpHostOptions options;
  options.receive_time_limit = std::chrono::minutes(5);  // the last ones wait for room long on a slow machine
  start(options);
  // A ping padded with strings of a thousand bytes: a body of the whole cap that is cheap to
  // parse. (A long run of white space is not: the reader keeps a copy of it as the text of the
  // token it will read next, which its error text would quote.)
  std::string body = R"({"jsonrpc":"2.0","id":1,"method":"ping","pad":[)";
  const std::string piece = "\"" + std::string(1000, 'p') + "\",";
  while (body.size() + piece.size() + 2 <= 16 * 1024 * 1024) body += piece;
  body.back() = ']';
  body.push_back('}');
  body.resize(16 * 1024 * 1024, ' ');
  const std::string request = post(body);  // shared by every client
  ASSERT_EQ(send(post(kPing)), answer("200 OK", "application/json", kPong));
  const std::size_t before = status_kib("VmRSS");
  std::vector<std::thread> clients;
  std::atomic<int> answered = 0;
  for (int i = 0; i < 64; ++i)
    clients.emplace_back([&] {
      if (http_exchange(port_, request).starts_with("HTTP/1.1 200 OK\r\n")) ++answered;
    });
  for (auto& client : clients) client.join();
  const std::size_t after = status_kib("VmRSS");
  EXPECT_EQ(answered, 64);
  std::printf("resident KiB: before %zu, after %zu, peak %zu\n", before, after, status_kib("VmHWM"));
  EXPECT_LT(after, before + 64 * 1024) << "within 64 MiB of where it started";
}

// A flood of bad requests writes at most a line a second; the next line counts those left out.
TEST_F(HttpHost, FailureLinesAreLimitedUnderAFlood) {
  start({}, true);
  const auto began = std::chrono::steady_clock::now();
  for (int i = 0; i < 200; ++i) send(post("{"));
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  const std::size_t during = lines_->lines().size();
  EXPECT_GE(during, 1u);
  EXPECT_LE(during, static_cast<std::size_t>(seconds) + 2);
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  send(post("{"));
  ASSERT_TRUE(lines_->wait_for("more failures not shown)"));
  std::size_t shown = 0, left_out = 0;
  for (const std::string& line : lines_->lines()) {
    ++shown;
    EXPECT_TRUE(line.starts_with(kFailed + "[json.exception.parse_error.101]")) << line;
    std::size_t open = line.rfind(" (");
    if (line.ends_with(" more failures not shown)")) left_out += std::stoul(line.substr(open + 2));
  }
  EXPECT_EQ(shown + left_out, 201u);
}

// Loopback is no boundary between the users of one machine: a process of another user is
// refused before its request is read, while the same request from our user is answered.
TEST_F(HttpHost, AClientOfAnotherUserIsRefused) {
  // Looks into the host's process or hands it code of its own.
  if (host_program_under_test()) GTEST_SKIP() << "needs the host in this process";
  if (::geteuid() != 0) GTEST_SKIP() << "running a client as another user needs root";
  set_write_switch(dir_, true);
  start();
  const std::string create = post(R"({"id":1,"method":"tools/call","params":{"name":"create_note",)"
                                  R"("arguments":{"title":"t","content":"c"}}})");
  int result[2];
  ASSERT_EQ(::pipe(result), 0);
  pid_t child = ::fork();
  if (child == 0) {
    // Only system calls from here on: the parent has other threads.
    char got = 'n';
    if (::setresgid(65534, 65534, 65534) == 0 && ::setresuid(65534, 65534, 65534) == 0) {
      int fd = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_port = htons(port_);
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
          ::send(fd, create.data(), create.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(create.size())) {
        char byte;
        ssize_t count = ::recv(fd, &byte, 1, 0);
        got = count > 0 ? 'a' : 'c';  // an answer, or closed without one
      }
    }
    (void)!::write(result[1], &got, 1);
    ::_exit(0);
  }
  ::close(result[1]);
  char got = '?';
  ASSERT_EQ(::read(result[0], &got, 1), 1);
  ::close(result[0]);
  ::waitpid(child, nullptr, 0);
  EXPECT_EQ(got, 'c') << "closed without an answer";
  EXPECT_TRUE(lines_->wait_for(kFailed + "connection from another user refused"));
  EXPECT_FALSE(std::filesystem::exists(dir_.file())) << "no tool was reached";

  EXPECT_TRUE(send(create).starts_with("HTTP/1.1 200 OK\r\n"));
  EXPECT_TRUE(std::filesystem::exists(dir_.file()));
}

TEST_F(HttpHost, APeerThatResetsBeforeTheAnswerDoesNotStopTheHost) {
  ASSERT_TRUE(save_large_notes());
  start();
  // The whole list, which the host is still writing when the peer, reading nothing through its
  // small window, resets once the answer's first bytes have come.
  const std::string list = post(R"({"id":1,"method":"tools/call","params":{"name":"list_notes","arguments":{"limit":100}}})");
  for (int i = 0; i < 10; ++i) {
    Client client(port_);
    int small_window = 4096;
    ::setsockopt(client.fd(), SOL_SOCKET, SO_RCVBUF, &small_window, sizeof small_window);
    ASSERT_TRUE(client.send(list));
    int waiting = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (::ioctl(client.fd(), FIONREAD, &waiting) == 0 && waiting == 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_GT(waiting, 0) << "the answer began";
    linger reset{1, 0};
    ::setsockopt(client.fd(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    client.close();
  }
  // Each reset exchange fails alone; the host goes on. (Under Wine the write to a peer that has
  // reset completes, so the Windows host there reports no failure.)
  if (!host_program_under_test()) EXPECT_TRUE(lines_->wait_for(kFailed));
  EXPECT_EQ(send(health()), kHealthy);
}

// The program may be quit while an assistant's call is being answered: what the answer is made
// of must outlive the destructors that run as the process exits.
TEST_F(HttpHost, ARequestAnsweredWhileTheProcessExitsFindsEverythingItUses) {
  // Looks into the host's process or hands it code of its own.
  if (host_program_under_test()) GTEST_SKIP() << "needs the host in this process";
  ASSERT_TRUE(notes_file::save_notes_file({notes_file::testing::make_note("n1", 1, "one"),
                                           notes_file::testing::make_note("n2", 2, "two")})
                  .ok());
  char* arguments[] = {const_cast<char*>(MCP_EXIT_WHILE_ANSWERING), nullptr};
  pid_t child = -1;
  ASSERT_EQ(::posix_spawn(&child, arguments[0], nullptr, nullptr, arguments, environ), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(HttpHost, TheWholeAnswerArrivesEvenWithInputLeftUnread) {
  ASSERT_TRUE(save_large_notes());
  start();
  for (int i = 0; i < 3; ++i) {
    Client client(port_);
    // Bytes past the request stay unread in the host, and the answer is far larger than what
    // is in flight when the host has written its last byte.
    ASSERT_TRUE(client.send(post(R"({"id":1,"method":"tools/call","params":{"name":"list_notes"}})") +
                            std::string(100000, 'z')));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::string received = client.read_to_end();
    ASSERT_TRUE(received.starts_with("HTTP/1.1 200 OK\r\n")) << received.substr(0, 100);
    std::size_t head_end = received.find("\r\n\r\n");
    std::size_t length_at = received.find("Content-Length: ") + 16;
    EXPECT_EQ(received.size() - head_end - 4, std::stoul(received.substr(length_at))) << i;
    EXPECT_TRUE(client.closed_by_host());
  }
}

TEST_F(HttpHost, AFailingChangeEventKeepsTheHostServing) {
  // Looks into the host's process or hands it code of its own.
  if (host_program_under_test()) GTEST_SKIP() << "needs the host in this process";
  set_write_switch(dir_, true);
  HttpHostOptions options;
  options.store_changed = [] { throw std::runtime_error("emit failed"); };
  start(options);
  std::string created = send(post(R"({"id":1,"method":"tools/call","params":{"name":"create_note",)"
                                  R"("arguments":{"title":"t","content":"c"}}})"));
  EXPECT_TRUE(created.starts_with("HTTP/1.1 200 OK\r\n")) << created;
  EXPECT_NE(created.find(R"("message":"emit failed")"), std::string::npos) << created;
  EXPECT_EQ(send(health()), kHealthy);
}

TEST_F(HttpHost, ConcurrentWritesLoseNothing) {
  set_write_switch(dir_, true);
  std::atomic<int> changes = 0;
  HttpHostOptions options;
  options.store_changed = [&] { ++changes; };
  start(options);
  std::vector<std::thread> writers;
  for (int w = 0; w < 16; ++w)
    writers.emplace_back([&, w] {
      for (int i = 0; i < 10; ++i) {
        std::string title = "w" + std::to_string(w) + "-" + std::to_string(i);
        send(post(R"({"id":1,"method":"tools/call","params":{"name":"create_note","arguments":{"title":")" + title +
                  R"(","content":"c"}}})"));
      }
    });
  for (auto& writer : writers) writer.join();
  auto loaded = notes_file::load_notes_file();
  ASSERT_TRUE(loaded.ok());
  EXPECT_EQ((*loaded)->size(), 160u);
  if (!host_program_under_test()) EXPECT_EQ(changes, 160);
}

TEST(HttpHostStart, ServesTheApplicationsOriginAndRaisesItsChangeEvent) {
  if (host_program_under_test()) GTEST_SKIP() << "needs the host in this process";
  TempNotesDir dir;
  set_write_switch(dir, true);
  std::uint16_t port = [] {
    auto probe = bind_mcp_listener(0);
    return probe->port();
  }();
  ::setenv(kMcpPortVariable, std::to_string(port).c_str(), 1);
  auto app = framework::testing::TestingApp::create();
  start_mcp_http_host(*app);
  auto status = app->state().try_get<McpHostStatus>();
  ASSERT_NE(status, nullptr);
  const std::string healthy = answer("200 OK", "application/json", R"({"ok":true})", "X-Quillo-Instance: " + status->instance() + "\r\n");
  std::string health;
  for (int i = 0; i < 200 && health != healthy; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    health = http_exchange(port, request(port, "GET /health HTTP/1.1"));
  }
  EXPECT_EQ(health, healthy);
  EXPECT_EQ(status->bind().state, HostBindState::Listening);
  EXPECT_EQ(status->bind().port, port);
  std::string created = http_exchange(port, post(port, R"({"id":1,"method":"tools/call","params":{"name":"create_note",)"
                                            R"("arguments":{"title":"t","content":"c"}}})",
                                            "Origin: quillo://localhost\r\n"));
  EXPECT_NE(created.find(cross_origin_lines()), std::string::npos) << created;
  auto events = app->events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].event, "notes:store-changed");
  EXPECT_TRUE(events[0].payload.is_null());
  ::unsetenv(kMcpPortVariable);
}

}  // namespace
}  // namespace quillo::mcp_host
