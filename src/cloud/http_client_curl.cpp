// The HTTP client over libcurl (Linux).
#include "cloud/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <mutex>

#include "cloud/build_settings.h"
#include "cloud/http_rules.h"

namespace quillo::cloud::http {
namespace {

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
  if (auto allowed = check_scheme(scheme, host); !allowed) return std::move(allowed).take_error();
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
  if (const auto status = status_of_line(line)) {
    // A new answer begins (after a 1xx interim one, the final one follows).
    transfer.headers.clear();
    transfer.status = *status;
  } else if (line == "\r\n" || line == "\n") {
    if (transfer.status >= 200) {
      transfer.answer_in = true;
      if (!(*transfer.read_body)(transfer.status)) {
        transfer.stopped_by_caller = true;
        return 0;  // ends the transfer before the body
      }
    }
  } else if (auto header = header_of_line(line)) {
    transfer.headers.push_back(std::move(*header));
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
  const bool names_hidden = names_any(detail, request, {url.host, url.query});
  if (!detail.empty() && detail != text && !names_hidden) {
    text += ": ";
    text += detail;
  } else if (os_error != 0) {
    text += ": ";
    text += std::strerror(static_cast<int>(os_error));
  }
  return text;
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

}  // namespace quillo::cloud::http
