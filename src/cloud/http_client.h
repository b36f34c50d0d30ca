// A small HTTP client over libcurl for the cloud commands. A client is made for each call and
// holds one total time limit that runs from the start of sending until the body has been read.
//
// Error texts never carry the request address or any secret of the request: libcurl's own
// detail is kept only when it names neither.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/result.h"

namespace quillo::cloud::http {

struct Header {
  std::string name;
  std::string value;
};

struct Request {
  enum class Method { Get, Post };
  Method method = Method::Get;
  // Only https:// addresses are sent; plain http:// only to 127.0.0.1 or localhost.
  std::string url;
  std::vector<Header> headers;
  std::optional<std::string> body;  // sent with POST
  // Texts (keys) that must never appear in an error text, whatever libcurl reports.
  std::vector<std::string> secrets;
};

// Makes the request a JSON POST: the body printed compactly and its content type.
void set_json_body(Request& request, const SortedJson& body);

struct Response {
  int status = 0;
  std::vector<Header> headers;  // of the final answer, in the order received
  // The whole body, or the error that ended reading it (the time limit among them); nothing when
  // the caller chose not to read it.
  std::optional<Result<std::string>> body;

  // The value of the first header with this name (letter case ignored).
  std::optional<std::string> header(std::string_view name) const;
};

// Decides from the status whether the body of an answer is read at all.
using ReadBody = std::function<bool(int status)>;

class Client {
 public:
  static Result<Client> create(std::chrono::milliseconds time_limit);

  Client(Client&&) noexcept;
  Client& operator=(Client&&) noexcept;
  ~Client();

  // Sends the request and waits for the answer. Fails when no answer arrived: the address or a
  // header value was refused, no connection, TLS failure, or the time limit ran out before the
  // status and headers were in.
  Result<Response> send(const Request& request, const ReadBody& read_body);

 private:
  struct Handle;
  explicit Client(std::unique_ptr<Handle> handle);
  std::unique_ptr<Handle> handle_;
};

// "400 Bad Request"; "599 <unknown status code>" for a code without a standard reason phrase.
std::string status_text(int status);

bool is_success(int status);

// Percent-encodes everything but the unreserved characters, so the text stays one path segment
// or one query value.
std::string percent_encode(std::string_view text);

}  // namespace quillo::cloud::http
