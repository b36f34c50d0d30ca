#include "cloud/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <mutex>

#include "cloud/build_settings.h"

namespace quillo::cloud::http {
namespace {

bool same_letter(char x, char y) {
  return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), same_letter);
}

bool contains_ignoring_case(std::string_view text, std::string_view part) {
  return !part.empty() && std::search(text.begin(), text.end(), part.begin(), part.end(), same_letter) != text.end();
}

std::string_view trim_header_space(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
    text.remove_suffix(1);
  return text;
}

void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

struct CurlFree {
  void operator()(char* text) const { curl_free(text); }
};
using CurlText = std::unique_ptr<char, CurlFree>;

struct ParsedUrl {
  UrlHandle handle;
  std::string host;
  std::string query;
};

std::string url_part(CURLU* url, CURLUPart part) {
  char* text = nullptr;
  if (curl_url_get(url, part, &text, 0) != CURLUE_OK || text == nullptr) return {};
  CurlText owned(text);
  return owned.get();
}

// Parses the address with libcurl's own parser (the one the transfer then uses) and applies the
// scheme rule.
Result<ParsedUrl> parse_url(const std::string& address) {
  UrlHandle handle(curl_url());
  if (!handle) return err("Could not prepare the request address");
  if (CURLUcode rc = curl_url_set(handle.get(), CURLUPART_URL, address.c_str(), 0); rc != CURLUE_OK)
    return err(std::string("Invalid request address: ") + curl_url_strerror(rc));
  const std::string scheme = url_part(handle.get(), CURLUPART_SCHEME);
  std::string host = url_part(handle.get(), CURLUPART_HOST);
  const bool loopback = host == "127.0.0.1" || equals_ignoring_case(host, "localhost");
  if (!(scheme == "https" || (scheme == "http" && loopback)))
    return err("Only https:// addresses are allowed (http:// only for 127.0.0.1 or localhost)");
  std::string query = url_part(handle.get(), CURLUPART_QUERY);
  return ParsedUrl{std::move(handle), std::move(host), std::move(query)};
}

struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, SlistDeleter>;

// What the callbacks gather during one transfer.
struct Transfer {
  const ReadBody* read_body = nullptr;
  int status = 0;
  bool answer_in = false;        // status line and headers of the final answer received
  bool stopped_by_caller = false;
  std::vector<Header> headers;
  std::string body;
};

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  std::string_view line(data, length);
  if (line.starts_with("HTTP/")) {
    // A new answer begins (after a 1xx interim one, the final one follows).
    transfer.headers.clear();
    transfer.status = 0;
    const auto space = line.find(' ');
    if (space != std::string_view::npos) {
      for (std::size_t i = space + 1; i < line.size() && std::isdigit(static_cast<unsigned char>(line[i])); ++i)
        transfer.status = transfer.status * 10 + (line[i] - '0');
    }
  } else if (line == "\r\n" || line == "\n") {
    if (transfer.status >= 200) {
      transfer.answer_in = true;
      if (!(*transfer.read_body)(transfer.status)) {
        transfer.stopped_by_caller = true;
        return 0;  // ends the transfer before the body
      }
    }
  } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
    transfer.headers.push_back(
        Header{std::string(trim_header_space(line.substr(0, colon))), std::string(trim_header_space(line.substr(colon + 1)))});
  }
  return length;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  transfer.body.append(data, size * count);
  return size * count;
}

// libcurl's sentence for the code, with its detail only when that names neither the address nor
// a secret; otherwise the system's text for the socket error, when there is one.
std::string describe_failure(CURLcode code, const char* detail_buffer, long os_error, const Request& request,
                             const ParsedUrl& url) {
  std::string text = curl_easy_strerror(code);
  const std::string_view detail = trim_header_space(detail_buffer);
  std::vector<std::string_view> hidden{request.url, url.host, url.query};
  for (const auto& secret : request.secrets) hidden.push_back(secret);
  const bool names_hidden = std::any_of(hidden.begin(), hidden.end(),
                                        [&](std::string_view part) { return contains_ignoring_case(detail, part); });
  if (!detail.empty() && detail != text && !names_hidden) {
    text += ": ";
    text += detail;
  } else if (os_error != 0) {
    text += ": ";
    text += std::strerror(static_cast<int>(os_error));
  }
  return text;
}

Status check_header(const Header& header) {
  if (header.value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
    return err("Invalid value for the request header " + header.name + ": it holds a line break or a NUL character");
  return ok_status();
}

}  // namespace

struct Client::Handle {
  CURL* curl = nullptr;
  std::chrono::milliseconds time_limit{0};
  ~Handle() {
    if (curl) curl_easy_cleanup(curl);
  }
};

Client::Client(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}
Client::Client(Client&&) noexcept = default;
Client& Client::operator=(Client&&) noexcept = default;
Client::~Client() = default;

Result<Client> Client::create(std::chrono::milliseconds time_limit) {
  init_curl_once();
  auto handle = std::make_unique<Handle>();
  handle->curl = curl_easy_init();
  if (handle->curl == nullptr) return err("libcurl could not create a transfer handle");
  // libcurl reads 0 as "no limit"; the smallest limit is one millisecond.
  handle->time_limit = std::max(time_limit, std::chrono::milliseconds(1));
  return Client(std::move(handle));
}

Result<Response> Client::send(const Request& request, const ReadBody& read_body) {
  auto url = parse_url(request.url);
  if (!url) return std::move(url).take_error();

  HeaderList headers;
  const auto append = [&](const std::string& line) -> bool {
    curl_slist* extended = curl_slist_append(headers.get(), line.c_str());
    if (extended == nullptr) return false;
    headers.release();
    headers.reset(extended);
    return true;
  };
  for (const auto& header : request.headers) {
    if (auto checked = check_header(header); !checked) return std::move(checked).take_error();
    if (!append(header.name + ": " + header.value)) return err("Out of memory while preparing the request headers");
  }
  // A POST body is sent at once instead of after a 100-continue round trip.
  if (!append("Expect:")) return err("Out of memory while preparing the request headers");

  CURL* curl = handle_->curl;
  char detail[CURL_ERROR_SIZE] = {0};
  Transfer transfer;
  transfer.read_body = &read_body;
  const long limit_ms = static_cast<long>(std::min<std::chrono::milliseconds::rep>(handle_->time_limit.count(), LONG_MAX));

  curl_easy_setopt(curl, CURLOPT_CURLU, url->handle.get());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "127.0.0.1,localhost");
  // A proxy's CONNECT answer must not be taken for the server's.
  curl_easy_setopt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, limit_ms);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, detail);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, kUserAgent);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  if (request.method == Request::Method::Post) {
    // libcurl reads the body from the request itself, which outlives the transfer.
    const std::string_view body = request.body ? std::string_view(*request.body) : std::string_view("");
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
  } else {
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  }

  const CURLcode code = curl_easy_perform(curl);
  long os_error = 0;
  curl_easy_getinfo(curl, CURLINFO_OS_ERRNO, &os_error);

  if (code != CURLE_OK && !transfer.answer_in) return err(describe_failure(code, detail, os_error, request, *url));
  Response response{transfer.status, std::move(transfer.headers), std::nullopt};
  if (transfer.stopped_by_caller) return response;
  if (code != CURLE_OK)
    response.body = Result<std::string>(err(describe_failure(code, detail, os_error, request, *url)));
  else
    response.body = Result<std::string>(std::move(transfer.body));
  return response;
}

void set_json_body(Request& request, const SortedJson& body) {
  request.method = Request::Method::Post;
  request.headers.push_back(Header{"Content-Type", "application/json"});
  request.body = body.dump(-1, ' ', false, SortedJson::error_handler_t::replace);
}

std::optional<std::string> Response::header(std::string_view name) const {
  for (const auto& header : headers)
    if (equals_ignoring_case(header.name, name)) return header.value;
  return std::nullopt;
}

bool is_success(int status) { return status >= 200 && status <= 299; }

namespace {

const char* reason_phrase(int status) {
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 102: return "Processing";
    case 103: return "Early Hints";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non-Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 207: return "Multi-Status";
    case 208: return "Already Reported";
    case 226: return "IM Used";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 425: return "Too Early";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return nullptr;
  }
}

}  // namespace

std::string status_text(int status) {
  const char* phrase = reason_phrase(status);
  return std::to_string(status) + " " + (phrase ? phrase : "<unknown status code>");
}

std::string percent_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  for (unsigned char c : text) {
    const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                            c == '-' || c == '.' || c == '_' || c == '~';
    if (unreserved) {
      encoded.push_back(static_cast<char>(c));
    } else {
      encoded.push_back('%');
      encoded.push_back(kHex[c >> 4]);
      encoded.push_back(kHex[c & 0x0F]);
    }
  }
  return encoded;
}

}  // namespace quillo::cloud::http
